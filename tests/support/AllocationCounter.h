#pragma once
// Counting allocations around code that must not allocate (per-buffer audio work). Including this
// header replaces the global operator new and delete of the test program, so exactly one source
// file of a program includes it. Every operator new made on any thread while an AllocationWindow
// is open is counted: work a component hands to its own threads counts too.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vx::test::allocation_detail {

inline std::atomic<bool> g_counting = false;
inline std::atomic<std::size_t> g_allocations = 0;

inline void* Allocate(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace vx::test::allocation_detail

void* operator new(std::size_t size)
{
    return vx::test::allocation_detail::Allocate(size);
}
void* operator new[](std::size_t size)
{
    return vx::test::allocation_detail::Allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace vx::test {

/// Counts the allocations made on any thread while it lives.
class AllocationWindow {
public:
    AllocationWindow()
    {
        allocation_detail::g_allocations = 0;
        allocation_detail::g_counting = true;
    }
    ~AllocationWindow() { allocation_detail::g_counting = false; }
    AllocationWindow(const AllocationWindow&) = delete;
    AllocationWindow& operator=(const AllocationWindow&) = delete;

    std::size_t Count() const { return allocation_detail::g_allocations.load(); }
};

} // namespace vx::test
