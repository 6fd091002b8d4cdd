/*
 * Exercises the queue between an EventReceiver and the senders it hands out. A send reports
 * whether the event was accepted, and a drain returns what has been queued so far and leaves the
 * queue empty. The cases cover a single thread, four sending threads with the receiver draining
 * meanwhile, and a sender that outlives its receiver.
 */
#include "gui/event_channel.hpp"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui_test_support.hpp"

namespace brindlecap {
namespace {

TEST(EventChannelTest, DrainReturnsNothingWhenEmptyAndEverythingInOrderOtherwise) {
    EventReceiver receiver;
    EXPECT_TRUE(receiver.drain().empty());

    auto sender = receiver.make_sender();
    EXPECT_TRUE(sender.send(events::Info{"one"}));
    EXPECT_TRUE(sender.send(events::GlobalProgress{7}));
    EXPECT_TRUE(sender.send(events::Phase{Phase::Done}));
    const std::vector<GuiEvent> expected{events::Info{"one"}, events::GlobalProgress{7},
                                         events::Phase{Phase::Done}};
    EXPECT_EQ(receiver.drain(), expected);
    EXPECT_TRUE(receiver.drain().empty());
}

// Senders on several threads: nothing is lost and each sender's events keep their order,
// whatever the interleaving and however often the receiver drains meanwhile.
TEST(EventChannelTest, KeepsEachSendersOrderAcrossThreads) {
    constexpr int kSenders = 4;
    constexpr std::uint64_t kPerSender = 20000;
    EventReceiver receiver;
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
        threads.emplace_back([sender = receiver.make_sender(), s] {
            for (std::uint64_t i = 0; i < kPerSender; ++i) {
                // The total field carries the sender's number and current its running count, so an
                // event alone tells who sent it and which one should come next.
                sender.send(events::Progress{"", i, static_cast<std::uint64_t>(s)});
            }
        });
    }
    std::vector<std::uint64_t> next(kSenders, 0);
    std::uint64_t received = 0;
    auto take = [&] {
        for (auto& event : receiver.drain()) {
            auto& p = std::get<events::Progress>(event);
            ASSERT_EQ(p.current, next[p.total]) << "sender " << p.total;
            ++next[p.total];
            ++received;
        }
    };
    while (received < kSenders * kPerSender) {
        take();
        // A fatal assertion inside the lambda only returns from the lambda, so the loop has to
        // look for the failure itself. Leaving by break still reaches the joins, without which
        // destroying the threads would end the process.
        if (::testing::Test::HasFatalFailure()) break;
    }
    for (auto& t : threads) t.join();
    take();
    EXPECT_EQ(received, kSenders * kPerSender);
    EXPECT_TRUE(receiver.drain().empty());
}

// The events still queued and the refused ones are freed (the sanitizer run checks for leaks).
TEST(EventChannelTest, SendAfterReceiverIsGoneIsRefused) {
    auto receiver = std::make_unique<EventReceiver>();
    auto sender = receiver->make_sender();
    EXPECT_TRUE(sender.send(events::Info{"queued while the window lives"}));
    receiver.reset();
    // A text this long lives on the heap, so a refused event that was not freed would show up as a
    // leak.
    EXPECT_FALSE(sender.send(events::Warning{std::string(1000, 'x')}));
    EXPECT_FALSE(sender.send(events::Phase{Phase::Done}));
}

}  // namespace
}  // namespace brindlecap
