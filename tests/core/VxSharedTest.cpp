/*
 * Checks TVxHandOver, a slot through which one thread publishes versions and a reader adopts the
 * newest by swapping it into its own variable. The version swapped out goes back into the
 * hand-over and is freed only when the publishing thread calls Collect or the hand-over is
 * destroyed. A version published over one not yet adopted is freed by Publish itself. Version
 * counts its live instances and notes any freed on a thread other than the owner.
 */
#include "core/VxShared.h"

#include "tests/support/Watchdog.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace vx {
namespace {

/// An object that counts its kind's live instances and notes which thread freed one.
struct Version {
    // Each construction adds to the shared live count that the tests check.
    explicit Version(int n)
        : number(n)
    {
        ++live;
    }
    // A version destroyed on a thread other than owner adds to freedElsewhere, which the threaded
    // test expects to stay zero.
    ~Version()
    {
        --live;
        if (std::this_thread::get_id() != owner)
            ++freedElsewhere;
    }
    int number;
    static inline std::atomic<int> live { 0 };
    static inline std::atomic<int> freedElsewhere { 0 };
    // The owner thread is set here at static initialization and reset in the fixture for each
    // test.
    static inline std::thread::id owner = std::this_thread::get_id();
};

using Slot = std::unique_ptr<Version>;

struct HandOverTest : ::testing::Test {
    // The counters are static and shared by all tests, so each test starts from zero.
    HandOverTest()
    {
        Version::live = 0;
        Version::freedElsewhere = 0;
        Version::owner = std::this_thread::get_id();
    }
    /// The reader's side: swaps the newest version into `current`.
    static bool Adopt(TVxHandOver<Slot>& handOver, Slot& current)
    {
        // The callback swaps the newest version into current, and the previous version goes back
        // through newer. Adopt returns false when nothing is pending.
        return handOver.Adopt([&](Slot& newer) noexcept { current.swap(newer); });
    }
};

TEST_F(HandOverTest, TheReaderGetsTheNewestVersionAndGivesTheOldOneBackToBeFreed)
{
    TVxHandOver<Slot> handOver;
    Slot current = std::make_unique<Version>(0);
    // Nothing is published yet, so Adopt fails and version 0 stays current.
    EXPECT_FALSE(Adopt(handOver, current));

    handOver.Publish(std::make_unique<Version>(1));
    handOver.Publish(std::make_unique<Version>(2)); // version 1 was never adopted: freed here
    EXPECT_EQ(Version::live, 2);
    EXPECT_TRUE(handOver.Pending());
    ASSERT_TRUE(Adopt(handOver, current));
    EXPECT_EQ(current->number, 2);
    EXPECT_FALSE(handOver.Pending());
    EXPECT_EQ(Version::live, 2) << "version 0 waits for the main thread";
    // Collect frees the version that came back from the reader, version 0.
    handOver.Collect();
    EXPECT_EQ(Version::live, 1);
}

TEST_F(HandOverTest, DestructionFreesWhatIsPendingAndWhatCameBack)
{
    Slot current = std::make_unique<Version>(0);
    {
        TVxHandOver<Slot> handOver;
        handOver.Publish(std::make_unique<Version>(1));
        ASSERT_TRUE(Adopt(handOver, current));
        handOver.Publish(std::make_unique<Version>(2));
    }
    EXPECT_EQ(Version::live, 1);
    EXPECT_EQ(current->number, 1);
}

TEST_F(HandOverTest, AReaderThreadSeesVersionsInOrderAndFreesNone)
{
    test::Watchdog watchdog;
    constexpr int kVersions = 20000;
    TVxHandOver<Slot> handOver;
    std::atomic<bool> done { false };
    int lastSeen = 0;
    bool inOrder = true;
    Slot current = std::make_unique<Version>(0);
    std::thread reader([&] {
        // The reader keeps going until publishing is done and nothing is pending, so the final
        // version cannot be missed.
        while (!done.load(std::memory_order_acquire) || handOver.Pending()) {
            if (Adopt(handOver, current)) {
                // Versions may be skipped but must never go backwards, so each adopted number must
                // exceed the last.
                inOrder = inOrder && current->number > lastSeen;
                lastSeen = current->number;
            }
        }
    });
    for (int n = 1; n <= kVersions; ++n)
        handOver.Publish(std::make_unique<Version>(n));
    done.store(true, std::memory_order_release);
    reader.join();
    // Freeing current and collecting on the main thread should bring the live count to zero with
    // no version freed by the reader.
    current.reset();
    handOver.Collect();

    EXPECT_TRUE(inOrder);
    EXPECT_EQ(lastSeen, kVersions) << "the newest version always arrives";
    EXPECT_EQ(Version::live, 0);
    EXPECT_EQ(Version::freedElsewhere, 0) << "only the main thread frees";
}

} // namespace
} // namespace vx
