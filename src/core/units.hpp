#pragma once
// The sizes every part of the engine counts in.

#include <cstdint>

namespace brindlecap {

inline constexpr std::uint64_t kBlockSize = 65536;      // one tagged block: 64 KiB
inline constexpr std::uint64_t kBlocksPerFile = 16384;  // a full test file: 1 GiB
inline constexpr std::uint64_t kMaxFileSize = kBlocksPerFile * kBlockSize;
inline constexpr std::uint64_t kBlocksPerBatch = 16;  // one write: 1 MiB
inline constexpr double kBytesPerGb = 1e9;            // "GB" in every message
inline constexpr double kBytesPerMb = 1048576.0;      // "MB" in sizes and speeds

inline double to_gb(std::uint64_t bytes) {
    return static_cast<double>(bytes) / kBytesPerGb;
}
inline double to_mb(std::uint64_t bytes) {
    return static_cast<double>(bytes) / kBytesPerMb;
}
// The size of `blocks` whole blocks in GB.
inline double blocks_to_gb(std::uint64_t blocks) {
    return static_cast<double>(blocks) * static_cast<double>(kBlockSize) / kBytesPerGb;
}

}  // namespace brindlecap
