/*
 * Computes the icon's pixels from geometric shapes, with no image data. Each shape is a function
 * giving the signed distance from a point to its edge, and the sign decides whether the point
 * takes the shape's colour. For each pixel the emblem is evaluated at a grid of sample points,
 * which are averaged and packed into one integer.
 */
#include "window/window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace brindlecap {

namespace {

constexpr int kSamples = 4;  // per axis, for anti-aliasing
constexpr float kCanvas = 128.0f;

struct Colour {
    float r, g, b, a;
};

constexpr Colour rgb(std::uint32_t hex, float alpha = 1.0f) {
    return {static_cast<float>((hex >> 16) & 0xFF) / 255.0f, static_cast<float>((hex >> 8) & 0xFF) / 255.0f,
            static_cast<float>(hex & 0xFF) / 255.0f, alpha};
}

// Signed distances on the canvas: negative inside a shape.
float rounded_box(float x, float y, float x0, float y0, float x1, float y1, float radius) {
    // Measures from the box shrunk by the radius, then subtracts the radius to round the corners.
    // For the body (32 to 80, 32 to 112, radius 8), the point (80, 72) gives qx = 8 and qy = -32,
    // so 8 + 0 - 8 = 0: exactly on the edge.
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float qx = std::abs(x - cx) - ((x1 - x0) / 2 - radius);
    const float qy = std::abs(y - cy) - ((y1 - y0) / 2 - radius);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float circle(float x, float y, float cx, float cy, float radius) {
    return std::hypot(x - cx, y - cy) - radius;
}

// A stroke of `width` along a segment, with round ends.
float segment(float x, float y, float ax, float ay, float bx, float by, float width) {
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    // The nearest point of the segment, as a fraction of its length; clamping to the ends is what
    // makes them round. The two ends must differ, or this divides by zero.
    const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - t * dx, py - t * dy) - width / 2;
}

// Paints `colour` over `below` where the distance is negative ("over" compositing).
Colour over(Colour below, float distance, Colour colour) {
    if (distance >= 0.0f) return below;
    // Colours are straight alpha, so the mix is divided by the resulting alpha. The 0.85 lens over
    // the opaque body gives 0.85 + 1 * 0.15 = 1.
    const float a = colour.a + below.a * (1 - colour.a);
    if (a <= 0.0f) return below;
    auto mix = [&](float top, float bottom) {
        return (top * colour.a + bottom * below.a * (1 - colour.a)) / a;
    };
    return {mix(colour.r, below.r), mix(colour.g, below.g), mix(colour.b, below.b), a};
}

// A filled shape with an outline of `stroke` canvas units centred on its edge.
Colour outlined(Colour below, float distance, Colour fill, Colour line, float stroke) {
    // The absolute distance turns the edge into a band: a stroke of 3 covers distances from -1.5
    // to 1.5.
    return over(over(below, distance, fill), std::abs(distance) - stroke / 2, line);
}

// The emblem at one point of the canvas, in the order its parts are stacked.
Colour emblem_at(float x, float y) {
    Colour c{0, 0, 0, 0};
    c = outlined(c, rounded_box(x, y, 40, 8, 72, 34, 2), rgb(0xC8CCD2), rgb(0x5F6670), 3);  // connector
    c = over(c, rounded_box(x, y, 48, 15, 54, 21, 0), rgb(0x5F6670));
    c = over(c, rounded_box(x, y, 58, 15, 64, 21, 0), rgb(0x5F6670));
    c = outlined(c, rounded_box(x, y, 32, 32, 80, 112, 8), rgb(0x2F6FB3), rgb(0x1D4673), 3);  // body
    c = over(c, rounded_box(x, y, 42, 46, 70, 56, 2), rgb(0x90D1FF));
    c = outlined(c, circle(x, y, 78, 80, 22), rgb(0xFFFFFF, 0.85f), rgb(0xFF9800), 7);  // lens
    const Colour tick = rgb(0x2E9D46);
    // The smaller distance joins both strokes into one shape.
    c = over(c, std::min(segment(x, y, 71, 80, 77, 87, 6), segment(x, y, 77, 87, 88, 74, 6)), tick);
    c = over(c, segment(x, y, 94, 96, 116, 118, 10), rgb(0xFF9800));  // handle
    return c;
}

std::uint32_t pack(float r, float g, float b, float a) {
    auto byte = [](float v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace

std::vector<std::uint32_t> window_icon_pixels(int size) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    // At size 64 a pixel is 2 canvas units wide, and its samples lie at 0.25, 0.75, 1.25 and 1.75
    // units from its edge.
    const float unit = kCanvas / static_cast<float>(size);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            // Averaged with premultiplied colours, so transparent samples add no tint.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const float x =
                        (static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSamples) * unit;
                    const float y =
                        (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSamples) * unit;
                    const Colour c = emblem_at(x, y);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            // Dividing by the summed alpha undoes the premultiplying. With 4 of 16 samples opaque,
            // the colour is their average and the alpha is 4 / 16 = 0.25, stored as 64.
            const std::uint32_t value = a > 0 ? pack(r / a, g / a, b / a, a / (kSamples * kSamples)) : 0;
            pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(size) +
                   static_cast<std::size_t>(px)] = value;
        }
    }
    return pixels;
}

}  // namespace brindlecap
