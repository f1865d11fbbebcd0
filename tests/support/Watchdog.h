#pragma once
// A bound on how long a test of threaded code may take. A deadlock then fails the test with a clear
// message within seconds instead of holding the test run until ctest's time-out.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vx::test {

/// Ends the whole test program with a message when it outlives `limit`. Create one at the top of a
/// test (or as a fixture member); the bound is generous, so it never fires on a slow machine unless
/// something hangs.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit = std::chrono::seconds(60), std::string what = "test")
        : m_what(std::move(what))
        , m_thread([this, limit] { Watch(limit); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void Watch(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, limit, [this] { return m_done; }))
            return;
        std::fprintf(stderr, "Watchdog: the %s did not finish within %lld ms; it probably hangs.\n",
            m_what.c_str(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }

    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace vx::test
