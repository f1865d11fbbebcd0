#pragma once
// The processing chain: components that produce, transform or consume audio, wired output to input.
//
// Design notes
// - A chain carries the wave format from the upstream end to the downstream end whenever a link or
//   format changes, and buffers of audio in one of two directions: pull (`BufferLoad`, a consumer
//   asks its `Input`, up to the producer) and push (`BufferReady`, a producer hands a buffer to its
//   `Output`, down to the last component).
// - A chain is driven by at most one device-like component, a `TVxCustomSoundComponent` (wave
//   output, wave input, offline pump). The application opens, starts, pauses, restarts, stops and
//   closes only that one; it carries each step to the plain components of its chain.
// - Ownership and lifetime: whoever creates a component owns it (a window member, a unique_ptr).
//   Links are non-owning pointers kept consistent at both ends; a component unlinks itself from its
//   neighbours in its destructor, so destroying one never leaves a dangling link. A device class
//   must close itself in its own destructor: by the time the base destructors run its overrides are
//   gone, and the base can only stop and close the rest of the chain.
// - Threads: links, formats, buffer sizes and lifecycle steps change on the main thread while the
//   chain is stopped (linking stops first). `BufferLoad` and `BufferReady` run on whatever thread
//   drives the chain, one thread at a time; the base versions take no locks and allocate nothing.
//   Components are created and destroyed on the main thread (the registry is not locked).
// - Which links a class has: each class says at construction whether it has an `Input` and an
//   `Output` (`TVxPorts`); a component without `Output` can never become anyone's `Input`, and the
//   mirror.

#include "core/VxDSPThread.h"
#include "core/VxWaveBuffer.h"
#include "core/VxWaveFormat.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vx {

/// What happens to a component an owner tells others about.
enum class TVxOperation { Insert, Remove };

/// Base of every non-visual component of the library: a name, a tag and the loading and
/// destroying states that the format rules look at.
class TVxComponent {
public:
    explicit TVxComponent(std::string name = {})
        : m_name(std::move(name))
    {
    }
    virtual ~TVxComponent() = default;
    TVxComponent(const TVxComponent&) = delete;
    TVxComponent& operator=(const TVxComponent&) = delete;

    const std::string& Name() const noexcept { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    std::intptr_t Tag() const noexcept { return m_tag; }
    void SetTag(std::intptr_t tag) noexcept { m_tag = tag; }

    /// While loading, setters store values without propagating them; `EndLoading` then calls
    /// `Loaded` so that the component brings itself up to date.
    void BeginLoading() noexcept { m_loading = true; }
    void EndLoading();
    bool IsLoading() const noexcept { return m_loading; }
    bool IsDestroying() const noexcept { return m_destroying; }

    /// An owner tells its components that `component` is inserted or being removed; a component
    /// drops every reference it holds to a removed one. Main thread.
    virtual void Notification(TVxComponent& component, TVxOperation operation);

    /// True when the class publishes a property of that name ("Name" and "Tag" here).
    virtual bool PublishesProperty(std::string_view name) const;

protected:
    virtual void Loaded() { }
    /// Set by the destructor of a derived class before it tears its links down.
    void MarkDestroying() noexcept { m_destroying = true; }

private:
    std::string m_name;
    std::intptr_t m_tag = 0;
    bool m_loading = false;
    bool m_destroying = false;
};

class TVxNonVisualComponent : public TVxComponent {
public:
    using TVxComponent::TVxComponent;
};

class TVxCustomDSPComponent : public TVxNonVisualComponent {
public:
    using TVxNonVisualComponent::TVxNonVisualComponent;
};

class TVxDSPComponent;

/// A buffer passing a component: (sender, buffer).
using TVxBufferEvent = std::function<void(TVxDSPComponent& sender, TVxWaveBuffer& buffer)>;
/// A buffer requested from a component: (sender, buffer, in-out "more buffers follow").
using TVxBufferLoadEvent
    = std::function<void(TVxDSPComponent& sender, TVxWaveBuffer& buffer, bool& moreBuffers)>;

/// The links a class has.
enum class TVxPorts : unsigned {
    None = 0,
    Input = 1, ///< can receive audio
    Output = 2, ///< can deliver audio
    Both = 3,
};

/// The name of the property at the other end of a link that points back to this component.
enum class TVxLinkName { None, Input, Output };
/// The property's name: "", "Input" or "Output".
std::string_view LinkNameText(TVxLinkName name) noexcept;

/// Which of its own links a `LinkRemoved` receiver checks.
enum class TVxLinkSide { Input, Output };

/// Base of every component of a chain. See the design notes above.
class TVxDSPComponent : public TVxCustomDSPComponent {
public:
    /// Bytes per buffer when nothing else is set.
    static constexpr std::int32_t kDefaultBufferSize = 2048;
    /// Largest buffer size accepted, in bytes; `SetBufferSize` clamps to 1 .. this.
    static constexpr std::int32_t kMaxBufferSize = TVxWaveBufferBlock::kMaxCapacity;

    /// No links, no format, buffer size 2048, closed. Registers the component.
    explicit TVxDSPComponent(TVxPorts ports, std::string name = {});
    /// Sets `Input`, then `Output`, then the format to none (stopping, and telling the
    /// neighbours), then unregisters.
    ~TVxDSPComponent() override;

    // ---- links (main thread) ----

    TVxDSPComponent* Input() const noexcept { return m_input; }
    TVxDSPComponent* Output() const noexcept { return m_output; }
    /// Re-links the chain: stops this component, lets go of the old neighbour (whose format
    /// becomes none downstream), takes `value` over from whatever it was linked to and passes the
    /// format on. Does nothing for the current `Input` or for a `value` refused by
    /// `CanConnectInput` (silently, no error). Null unlinks.
    virtual void SetInput(TVxDSPComponent* value);
    /// The mirror of `SetInput`.
    virtual void SetOutput(TVxDSPComponent* value);
    /// False for this component itself, for a component without `Output`, and for any component
    /// downstream of this one (a cycle).
    virtual bool CanConnectInput(const TVxDSPComponent* component) const;
    /// False for this component itself, for a component without `Input`, and for any component
    /// upstream of this one.
    virtual bool CanConnectOutput(const TVxDSPComponent* component) const;

    bool HasInputPort() const noexcept;
    bool HasOutputPort() const noexcept;
    bool PublishesProperty(std::string_view name) const override;
    /// Drops a removed neighbour (sets `Input` or `Output` to none).
    void Notification(TVxComponent& component, TVxOperation operation) override;

    // ---- format (main thread) ----

    /// The format of the audio this component delivers: its own copy; missing when none.
    const TVxWaveFormat& PWaveFormat() const noexcept { return m_format; }
    /// Stores a private copy of `format` (stopping first if started) and passes it to `Output`.
    /// Passing this component's own `PWaveFormat()` does nothing.
    void SetPWaveFormat(const TVxWaveFormat& format) { ChangePWaveFormat(format); }

    // ---- buffer size (main thread) ----

    /// Bytes per buffer: the effective size while open, else the requested size.
    virtual std::int32_t BufferSize() const;
    /// Requests `bytes` per buffer (clamped to 1 .. kMaxBufferSize); a change stops a started
    /// component. Takes effect at the next `Open`.
    virtual void SetBufferSize(std::int32_t bytes);
    /// The size in force for `requested` bytes and `format`: `requested` rounded down to whole
    /// blocks, at least one block; `requested` itself without a usable format.
    static std::int32_t EffectiveBufferSize(std::int32_t requested, const TVxWaveFormat& format) noexcept;

    // ---- lifecycle (main thread; the application calls them on the chain's sound component) ----

    /// Open and started state: changed on the main thread, readable on any thread (the thread
    /// driving the chain checks them for every buffer).
    bool Opened() const noexcept { return m_opened.load(std::memory_order_acquire); }
    bool Started() const noexcept { return m_started.load(std::memory_order_acquire); }
    /// Fixes the effective buffer size and marks the component open.
    virtual void Open();
    /// Marks the component closed (and no longer started).
    virtual void Close();
    /// Marks the component started, if open.
    virtual void Start();
    virtual void Pause() { }
    virtual void Restart() { }
    virtual void Stop();
    virtual void Reset() { }

    // ---- buffers (the thread driving the chain; audio thread: no allocation, no blocking) ----

    /// Push: fires `OnBufferReady`, then hands the buffer to `Output`.
    virtual void BufferReady(TVxWaveBuffer& buffer);
    /// Pull. On entry `dwBufferLength` holds the bytes wanted and `dwBytesRecorded` is 0; on
    /// return `dwBytesRecorded` holds the bytes delivered and `moreBuffers` is true while the
    /// producer has audio after this buffer. The base fires `OnBufferLoad`, asks `Input`, then
    /// fires `OnBufferLoaded` if data came. A transformer calls the base first and then processes
    /// `dwBytesRecorded` bytes in place; a producer fills the buffer itself.
    virtual void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers);

    TVxBufferEvent OnBufferReady;
    TVxBufferLoadEvent OnBufferLoad;
    /// Extension point, not an event of the user interface: fired after a pull delivered data.
    TVxBufferEvent OnBufferLoaded;

    /// Number of live chain components. Main thread.
    static std::size_t LiveCount() noexcept;

protected:
    /// After loading: brings the format up to date so that it reaches `Output`.
    void Loaded() override;
    /// Re-derives the format after a link change: `Input`'s format, or without `Input` this
    /// component's format passed to `Output`. Not while loading or destroying.
    virtual void UpdateFormat();
    /// Broadcast receiver: `component` is about to lose the link of its property `property`; this
    /// component lets go of its own link to it when that link is the other end.
    virtual void LinkRemoved(TVxDSPComponent& component, TVxLinkSide side, TVxLinkName property);
    /// The overridable format setter behind `SetPWaveFormat`.
    virtual void ChangePWaveFormat(const TVxWaveFormat& format);
    /// Store a link and its name, with no side effect.
    virtual void SetInputLink(TVxDSPComponent* component, TVxLinkName name);
    virtual void SetOutputLink(TVxDSPComponent* component, TVxLinkName name);

    std::int32_t RequestedBufferSize() const noexcept { return m_requestedBufferSize; }

private:
    /// Calls `LinkRemoved` on every registered component, in registry order.
    static void BroadcastLinkRemoved(TVxDSPComponent& component, TVxLinkName property);
    void DropInput();
    void DropOutput();

    TVxPorts m_ports;
    TVxDSPComponent* m_input = nullptr; // not owned
    TVxDSPComponent* m_output = nullptr; // not owned
    TVxWaveFormat m_format;
    std::int32_t m_requestedBufferSize = kDefaultBufferSize;
    std::int32_t m_effectiveBufferSize = kDefaultBufferSize;
    std::atomic<bool> m_opened { false };
    std::atomic<bool> m_started { false };
    TVxLinkName m_inputLinkName = TVxLinkName::None;
    TVxLinkName m_outputLinkName = TVxLinkName::None;
};

/// Base of the device-like components that drive a chain. Its lifecycle steps carry along the chain:
/// `Open`, `Start`, `Pause` and `Restart` go to the plain components from the upstream end down (and
/// to the next sound component downstream), then to this one. `Stop` and `Close` first go to the next
/// sound component downstream, then to the plain components nearest this one first (upwards from
/// its `Input`, then downwards from its `Output`), then to this one; `Reset` goes the same way,
/// reaching the downstream device after the plain components. So a downstream device stops before
/// the components that feed it, and a component with a thread that pulls from upstream (a ring
/// buffer) has ended its pulls before the components it pulls from stop. A device that drives the
/// chain from a thread of its own ends that thread's work before it carries these steps.
class TVxCustomSoundComponent : public TVxDSPComponent {
public:
    using TVxDSPComponent::TVxDSPComponent;
    /// Closes the rest of the chain (a derived device closes itself in its own destructor first).
    ~TVxCustomSoundComponent() override;

    /// True when another sound component lies upstream in the chain, so that it sets the timing;
    /// set by `Open`.
    bool FedByDevice() const noexcept { return m_fedByDevice; }

    void Open() override;
    void Close() override;
    void Start() override;
    void Pause() override;
    void Restart() override;
    void Stop() override;
    void Reset() override;

private:
    enum class TStep { Open, Close, Start, Pause, Restart, Stop, Reset };

    void Carry(TStep step);
    TVxDSPComponent& FindHead(TStep step);
    void ApplyToChain(TVxDSPComponent& head, TStep step);
    void ApplyNearestFirst(TVxDSPComponent& head, TStep step);
    void ApplyBase(TStep step);
    static void Apply(TVxDSPComponent& component, TStep step);

    bool m_fedByDevice = false;
};

/// How the driving end of a chain keeps `Stop` and `Close` from reaching the components upstream
/// while its thread works on a buffer (a pull or a push): one lock covers the stopping state and the
/// number of buffers in flight, so a stop can neither be lost between the two nor overtake a buffer.
///
///     driving thread:  if (gate.Enter()) { ...pull, push...; if (gate.Leave()) post the stop; }
///     main thread:     if (gate.RequestStop()) complete the stop now;  // else it comes back posted
///
/// Thread-safe; never waits except in WaitDrained. No allocation.
class TVxDrainGate {
public:
    /// Driving thread: begins the work on one buffer. False, with nothing begun, once a stop was
    /// requested.
    bool Enter() noexcept;
    /// Driving thread: ends the work begun by Enter. True when a stop was requested and no buffer is
    /// in flight any more: the stop was left to this thread, which hands it to the main thread.
    bool Leave() noexcept;
    /// Any thread: asks for a stop (again, if need be). True when no buffer is in flight, so the stop
    /// can be completed at once; false when one is, and the thread that leaves last gets true from
    /// Leave.
    bool RequestStop() noexcept;
    /// Clears the stopping state for a new run. Main thread, while nothing is in flight.
    void Reset() noexcept;
    bool Stopping() const noexcept;
    int InFlight() const noexcept;
    /// Waits until no buffer is in flight; on the main thread synchronised calls run meanwhile
    /// (MainThreadWait). False when `timeout` passed first.
    bool WaitDrained(std::chrono::milliseconds timeout = kVxWaitForever) const;

private:
    mutable std::mutex m_mutex;
    bool m_stopping = false;
    int m_inFlight = 0;
};

} // namespace vx
