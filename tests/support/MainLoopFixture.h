#pragma once
// A fixture for tests of code that hands calls to the main thread: a main loop bound as the
// executor for the test's lifetime, and a wait for calls to queue up in it.

#include "core/VxMainThread.h"

#include <chrono>
#include <cstddef>
#include <gtest/gtest.h>
#include <thread>

namespace vx::test {

// Generous bound for waits that succeed at once unless something is broken; never a speed test.
inline constexpr auto kPatience = std::chrono::seconds(10);

struct MainLoopFixture : ::testing::Test {
    /// Polls (running nothing) until `count` calls wait in the loop; fails the test when they do
    /// not within kPatience.
    void AwaitPending(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (loop.PendingCount() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(loop.PendingCount(), count);
    }

    TVxMainLoop loop;
    TVxMainExecutorBinding binding { loop };
};

} // namespace vx::test
