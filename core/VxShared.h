#pragma once
// How the main thread shares what it owns with the thread that reads it every audio buffer.
//
// Design notes
// - A value the reader looks at every buffer and the main thread may change at any time (a
//   volume, a mute switch, a loop marker) is a `TVxSharedValue`: one relaxed atomic. Each value
//   stands for itself; a reader may see a change of one value a buffer before that of another.
// - A whole object the reader uses for a while (a rebuilt runtime fade list) goes through a
//   `TVxHandOver`: the main thread builds the new object and publishes it with one pointer swap;
//   the reader adopts the newest one at a point of its choosing by exchanging it for the object it
//   held, and the object it gave up goes back to the main thread, which frees it at its next
//   `Publish` or `Collect`. The reader never allocates, frees, waits or takes a lock.

#include <atomic>
#include <memory>
#include <utility>

namespace vx {

/// A value written by the main thread and read by any thread, whole and without locks. Copies and
/// converts like the plain value, so a model field can be one.
template <class T> class TVxSharedValue {
    static_assert(std::atomic<T>::is_always_lock_free, "a shared value must be lock-free");

public:
    constexpr TVxSharedValue(T value = T {}) noexcept
        : m_value(value)
    {
    }
    TVxSharedValue(const TVxSharedValue& other) noexcept
        : m_value(other.Load())
    {
    }
    TVxSharedValue& operator=(const TVxSharedValue& other) noexcept
    {
        Store(other.Load());
        return *this;
    }
    TVxSharedValue& operator=(T value) noexcept
    {
        Store(value);
        return *this;
    }

    T Load() const noexcept { return m_value.load(std::memory_order_relaxed); }
    void Store(T value) noexcept { m_value.store(value, std::memory_order_relaxed); }
    operator T() const noexcept { return Load(); }

private:
    std::atomic<T> m_value;
};

/// Hands whole objects of type T from the main thread to one reading thread (see the design notes).
/// T must be nothrow-swappable. Main thread: Publish, Collect, destruction. Reader: Adopt.
template <class T> class TVxHandOver {
public:
    TVxHandOver() = default;
    /// Frees what is pending and what came back. No reader may still use the hand-over.
    ~TVxHandOver()
    {
        Collect();
        Reclaim(m_pending.exchange(nullptr, std::memory_order_acquire));
    }
    TVxHandOver(const TVxHandOver&) = delete;
    TVxHandOver& operator=(const TVxHandOver&) = delete;

    /// Main thread: makes `value` the newest object. A value published before and not yet adopted
    /// is freed here, unseen. Objects the reader gave up are freed first.
    void Publish(T value)
    {
        Collect();
        auto node = std::make_unique<TNode>(std::move(value));
        Reclaim(m_pending.exchange(node.release(), std::memory_order_acq_rel));
    }

    /// Main thread: frees the objects the reader gave up.
    void Collect() noexcept
    {
        TNode* node = m_retired.exchange(nullptr, std::memory_order_acquire);
        while (node) {
            TNode* next = node->next;
            Reclaim(node);
            node = next;
        }
    }

    /// True while a published object waits to be adopted. Any thread.
    bool Pending() const noexcept { return m_pending.load(std::memory_order_acquire) != nullptr; }

    /// Reader: when an object is pending, calls `adopt(T& newer)` and returns true. `adopt` takes
    /// the newer object over and leaves in its argument what the main thread is to free (typically
    /// it swaps it with the object in use). Never allocates, frees or waits.
    template <class F> bool Adopt(F&& adopt) noexcept
    {
        TNode* node = m_pending.exchange(nullptr, std::memory_order_acq_rel);
        if (!node)
            return false;
        adopt(node->value);
        // Back to the main thread: a push onto a list only the main thread takes apart, whole.
        node->next = m_retired.load(std::memory_order_relaxed);
        while (!m_retired.compare_exchange_weak(
            node->next, node, std::memory_order_release, std::memory_order_relaxed)) { }
        return true;
    }

private:
    struct TNode {
        explicit TNode(T v)
            : value(std::move(v))
        {
        }
        T value;
        TNode* next = nullptr;
    };

    // The nodes are owned by whichever atomic holds them; this turns one back into an owner.
    static void Reclaim(TNode* node) noexcept { std::unique_ptr<TNode> owner(node); }

    std::atomic<TNode*> m_pending { nullptr };
    std::atomic<TNode*> m_retired { nullptr };
};

} // namespace vx
