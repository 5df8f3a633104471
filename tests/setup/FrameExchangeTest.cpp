// The frame exchange between the render thread and the painter: frames come
// out in the order they went in, none is overwritten before it was taken, a
// waiting writer gives up when told, and a reset starts both sides afresh.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "setup/render/FrameExchange.h"

namespace setuptest {
namespace {

std::vector<std::uint32_t> Frame(std::uint32_t value) { return std::vector<std::uint32_t>(16, value); }

const auto kAlways = [] { return true; };

TEST(FrameExchangeTest, FramesArriveInOrderAndNoneIsOverwritten) {
    FrameExchange exchange;
    exchange.Fill(16, 0xFFFFFFFF);
    std::vector<std::uint32_t> out = Frame(7);
    EXPECT_FALSE(exchange.Ready());
    EXPECT_FALSE(exchange.Take(out));  // nothing composed yet
    EXPECT_EQ(out, Frame(7));

    // The writer runs far ahead of the reader: it must wait, not overwrite.
    constexpr std::uint32_t kFrames = 200;
    std::thread writer([&] {
        for (std::uint32_t i = 1; i <= kFrames; ++i) ASSERT_TRUE(exchange.Put(Frame(i), kAlways));
    });
    std::uint32_t expected = 1;
    while (expected <= kFrames) {
        if (!exchange.Take(out)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(out, Frame(expected));
        ++expected;
    }
    writer.join();
    EXPECT_FALSE(exchange.Ready());
}

TEST(FrameExchangeTest, AWaitingWriterGivesUpWhenTold) {
    FrameExchange exchange;
    ASSERT_TRUE(exchange.Put(Frame(1), kAlways));
    ASSERT_TRUE(exchange.Put(Frame(2), kAlways));  // both frames full now
    std::atomic<bool> going{true};
    std::atomic<int> result{-1};
    std::thread writer([&] { result = exchange.Put(Frame(3), [&] { return going.load(); }) ? 1 : 0; });
    going = false;
    exchange.Wake();
    writer.join();
    EXPECT_EQ(result.load(), 0);
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(exchange.Take(out));
    EXPECT_EQ(out, Frame(1));
    ASSERT_TRUE(exchange.Take(out));
    EXPECT_EQ(out, Frame(2));
    EXPECT_FALSE(exchange.Take(out));  // the third was never written
    // A writer told to stop writes nothing, even into a free frame.
    EXPECT_FALSE(exchange.Put(Frame(4), [] { return false; }));
    EXPECT_FALSE(exchange.Ready());
}

TEST(FrameExchangeTest, AResetFreesBothFramesAndStartsAtTheFirst) {
    FrameExchange exchange;
    ASSERT_TRUE(exchange.Put(Frame(1), kAlways));
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(exchange.Take(out));
    ASSERT_TRUE(exchange.Put(Frame(2), kAlways));  // into the second frame
    exchange.Reset();
    EXPECT_FALSE(exchange.Ready());
    ASSERT_TRUE(exchange.Put(Frame(3), kAlways));
    ASSERT_TRUE(exchange.Put(Frame(4), kAlways));
    ASSERT_TRUE(exchange.Take(out));
    EXPECT_EQ(out, Frame(3));
    ASSERT_TRUE(exchange.Take(out));
    EXPECT_EQ(out, Frame(4));
}

}  // namespace
}  // namespace setuptest
