/*
 * Implements the chain. Every live component sits in a main-thread registry, so a broadcast can
 * clear a link at its old other end. Linking stops the component, drops the old neighbour, links
 * both ends and pushes the wave format downstream, each ChangePWaveFormat passing its copy to its
 * Output. Buffer sizes are fixed at Open. A sound component carries each lifecycle step over its
 * part of the chain, recursing through a device downstream, and TVxDrainGate lets a driving thread
 * and the main thread agree when a stop may complete.
 */
#include "core/VxDSPObj.h"

#include <algorithm>
#include <vector>

namespace vx {

namespace {

// Every live chain component, in construction order: the receivers of the link-removed broadcast.
// Main thread only.
std::vector<TVxDSPComponent*>& Components()
{
    static std::vector<TVxDSPComponent*> components;
    return components;
}

bool IsSound(const TVxDSPComponent* component)
{
    // Devices are told apart by dynamic type; each lifecycle walk of the chain ends at the first
    // one it meets.
    return dynamic_cast<const TVxCustomSoundComponent*>(component) != nullptr;
}

bool Has(TVxPorts ports, TVxPorts port)
{
    return (static_cast<unsigned>(ports) & static_cast<unsigned>(port)) != 0;
}

} // namespace

std::string_view LinkNameText(TVxLinkName name) noexcept
{
    switch (name) {
    case TVxLinkName::Input:
        return "Input";
    case TVxLinkName::Output:
        return "Output";
    case TVxLinkName::None:
        break;
    }
    return "";
}

// ---- TVxComponent ----

void TVxComponent::EndLoading()
{
    // Loading is cleared before Loaded runs, so the setters it calls propagate instead of only
    // storing.
    m_loading = false;
    Loaded();
}

void TVxComponent::Notification(TVxComponent&, TVxOperation) { }

bool TVxComponent::PublishesProperty(std::string_view name) const
{
    return name == "Name" || name == "Tag";
}

// ---- TVxDSPComponent: construction and links ----

TVxDSPComponent::TVxDSPComponent(TVxPorts ports, std::string name)
    : TVxCustomDSPComponent(std::move(name))
    , m_ports(ports)
{
    Components().push_back(this);
}

TVxDSPComponent::~TVxDSPComponent()
{
    // Set first so that clearing the format below is not passed downstream; inside this destructor
    // the virtual calls resolve to this class's versions.
    MarkDestroying();
    // A neighbour's override may throw; none of that may stop the teardown.
    try {
        SetInput(nullptr);
    } catch (...) {
    }
    try {
        SetOutput(nullptr);
    } catch (...) {
    }
    try {
        SetPWaveFormat(TVxWaveFormat {});
    } catch (...) {
    }
    // Whatever failed above, no neighbour may keep pointing here.
    if (m_input && m_input->m_output == this)
        m_input->SetOutputLink(nullptr, TVxLinkName::None);
    if (m_output && m_output->m_input == this)
        m_output->SetInputLink(nullptr, TVxLinkName::None);

    auto& components = Components();
    std::erase(components, this);
    if (components.empty())
        std::vector<TVxDSPComponent*>().swap(components); // the registry goes with the last component
}

bool TVxDSPComponent::HasInputPort() const noexcept
{
    return Has(m_ports, TVxPorts::Input);
}

bool TVxDSPComponent::HasOutputPort() const noexcept
{
    return Has(m_ports, TVxPorts::Output);
}

bool TVxDSPComponent::PublishesProperty(std::string_view name) const
{
    if (name == LinkNameText(TVxLinkName::Input))
        return HasInputPort();
    if (name == LinkNameText(TVxLinkName::Output))
        return HasOutputPort();
    return TVxCustomDSPComponent::PublishesProperty(name);
}

void TVxDSPComponent::SetInput(TVxDSPComponent* value)
{
    if (value == m_input)
        return;
    // A class without `Input` cannot be given one: the mirror of the rule `CanConnectOutput` applies
    // when the same link is made from the other end.
    if (value && (!HasInputPort() || !CanConnectInput(value)))
        return;
    // Stop is virtual: on a sound component it carries the stop through its chain before any link
    // changes.
    Stop();
    if (m_input)
        DropInput();
    if (value) {
        // `value` is taken from its old downstream neighbour, which the broadcast makes drop its
        // Input. Example: with A→B, C.SetInput(A) leaves B without Input, links A→C, and C takes
        // A's format.
        BroadcastLinkRemoved(*value, TVxLinkName::Output);
        SetInputLink(value, TVxLinkName::Output);
        value->SetOutputLink(this, TVxLinkName::Input);
        // Takes the new Input's format and, through ChangePWaveFormat, hands it on down from this
        // component.
        UpdateFormat();
    }
}

void TVxDSPComponent::SetOutput(TVxDSPComponent* value)
{
    if (value == m_output)
        return;
    if (value && (!HasOutputPort() || !CanConnectOutput(value)))
        return;
    Stop();
    if (m_output)
        DropOutput();
    if (value) {
        // Mirror of SetInput: `value`'s old upstream neighbour drops its Output link to it.
        BroadcastLinkRemoved(*value, TVxLinkName::Input);
        SetOutputLink(value, TVxLinkName::Input);
        value->SetInputLink(this, TVxLinkName::Output);
        UpdateFormat();
    }
}

void TVxDSPComponent::DropInput()
{
    // Broadcast before clearing: the upstream neighbour lets go only while this component's Input
    // still points back at it. The format then becomes none and travels downstream.
    BroadcastLinkRemoved(*this, TVxLinkName::Input);
    SetInputLink(nullptr, TVxLinkName::None);
    SetPWaveFormat(TVxWaveFormat {});
}

void TVxDSPComponent::DropOutput()
{
    BroadcastLinkRemoved(*this, TVxLinkName::Output);
    // The broadcast has already cleared the downstream neighbour's Input; its format becomes none
    // (travelling on down) while m_output still names it.
    m_output->SetPWaveFormat(TVxWaveFormat {});
    SetOutputLink(nullptr, TVxLinkName::None);
}

bool TVxDSPComponent::CanConnectInput(const TVxDSPComponent* component) const
{
    if (!component || component == this || !component->HasOutputPort())
        return false;
    // Recurses down the Output links, so a `component` anywhere downstream meets `component ==
    // this` and is refused. Example: with A→B→C, A.CanConnectInput(C) asks B, then C, which
    // returns false.
    return !m_output || m_output->CanConnectInput(component);
}

bool TVxDSPComponent::CanConnectOutput(const TVxDSPComponent* component) const
{
    if (!component || component == this || !component->HasInputPort())
        return false;
    return !m_input || m_input->CanConnectOutput(component);
}

void TVxDSPComponent::BroadcastLinkRemoved(TVxDSPComponent& component, TVxLinkName property)
{
    // A component losing its Output is named by some receiver's Input, and the other way round.
    const TVxLinkSide side = property == TVxLinkName::Output ? TVxLinkSide::Input : TVxLinkSide::Output;
    const auto& components = Components();
    for (std::size_t i = 0; i < components.size(); ++i)
        components[i]->LinkRemoved(component, side, property);
}

void TVxDSPComponent::LinkRemoved(TVxDSPComponent& component, TVxLinkSide side, TVxLinkName property)
{
    // The ports, not the virtual property lookup: the component may be in its destructor.
    const bool published = property == TVxLinkName::Input ? component.HasInputPort()
        : property == TVxLinkName::Output                 ? component.HasOutputPort()
                                                          : false;
    if (!published)
        return;
    if (side == TVxLinkSide::Input) {
        // All three must hold, the link, its recorded name and the other end pointing back, so
        // only the true partner lets go.
        if (&component == m_input && m_inputLinkName == property && component.m_output == this)
            SetInputLink(nullptr, TVxLinkName::None);
    } else {
        if (&component == m_output && m_outputLinkName == property && component.m_input == this)
            SetOutputLink(nullptr, TVxLinkName::None);
    }
}

void TVxDSPComponent::SetInputLink(TVxDSPComponent* component, TVxLinkName name)
{
    m_input = component;
    m_inputLinkName = name;
}

void TVxDSPComponent::SetOutputLink(TVxDSPComponent* component, TVxLinkName name)
{
    m_output = component;
    m_outputLinkName = name;
}

void TVxDSPComponent::Notification(TVxComponent& component, TVxOperation operation)
{
    TVxCustomDSPComponent::Notification(component, operation);
    if (operation != TVxOperation::Remove)
        return;
    if (&component == static_cast<TVxComponent*>(m_input))
        SetInput(nullptr);
    else if (&component == static_cast<TVxComponent*>(m_output))
        SetOutput(nullptr);
}

std::size_t TVxDSPComponent::LiveCount() noexcept
{
    return Components().size();
}

// ---- format ----

void TVxDSPComponent::Loaded()
{
    TVxCustomDSPComponent::Loaded();
    // Each component pushes its own format once it ends loading, so in whatever order the chain's
    // components end loading, the formats settle downstream.
    if (m_output && !IsDestroying())
        m_output->SetPWaveFormat(m_format);
}

void TVxDSPComponent::UpdateFormat()
{
    // While loading, Loaded brings the format up to date later; while destroying, nothing is
    // pushed from here.
    if (IsLoading() || IsDestroying())
        return;
    if (m_input)
        SetPWaveFormat(m_input->PWaveFormat());
    else if (m_output)
        m_output->SetPWaveFormat(m_format);
}

void TVxDSPComponent::ChangePWaveFormat(const TVxWaveFormat& format)
{
    if (&format == &m_format)
        return;
    if (m_started)
        Stop();
    // A private copy of header and extra bytes; a missing format stays missing.
    m_format = format.IsMissing() ? TVxWaveFormat {} : CopyWaveFormat(format.Header(), format.Extra());
    // Each Output's ChangePWaveFormat repeats this, so one change reaches the downstream end.
    if (!IsLoading() && !IsDestroying() && m_output)
        m_output->SetPWaveFormat(m_format);
}

// ---- buffer size ----

std::int32_t TVxDSPComponent::BufferSize() const
{
    return m_opened ? m_effectiveBufferSize : m_requestedBufferSize;
}

void TVxDSPComponent::SetBufferSize(std::int32_t bytes)
{
    // Zero or negative requests become 1; an unchanged request leaves a started component running.
    bytes = std::clamp(bytes, std::int32_t { 1 }, kMaxBufferSize);
    if (bytes == m_requestedBufferSize)
        return;
    if (m_started)
        Stop();
    m_requestedBufferSize = bytes;
}

std::int32_t TVxDSPComponent::EffectiveBufferSize(
    std::int32_t requested, const TVxWaveFormat& format) noexcept
{
    // A format without a block size cannot align anything; it counts as no format.
    if (format.IsMissing() || format->nBlockAlign == 0)
        return requested;
    const std::int32_t block = format->nBlockAlign;
    // Example: requested 2048 with a 6-byte block gives 2046; requested 4 gives 0, raised to one
    // block of 6.
    return std::max(requested - requested % block, block);
}

// ---- lifecycle ----

void TVxDSPComponent::Open()
{
    if (m_opened)
        return;
    // Fixed once: a repeated Open keeps it, and SetBufferSize while open only changes the request
    // until the next Close and Open.
    m_effectiveBufferSize = EffectiveBufferSize(m_requestedBufferSize, m_format);
    m_opened = true;
}

void TVxDSPComponent::Close()
{
    m_opened = false;
    m_started = false;
}

void TVxDSPComponent::Start()
{
    if (m_opened)
        m_started = true;
}

void TVxDSPComponent::Stop()
{
    m_started = false;
}

// ---- buffers ----

void TVxDSPComponent::BufferReady(TVxWaveBuffer& buffer)
{
    // Recursion hands the same buffer to every component down to the last, each event firing after
    // the upstream ones.
    if (OnBufferReady)
        OnBufferReady(*this, buffer);
    if (m_output)
        m_output->BufferReady(buffer);
}

void TVxDSPComponent::BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers)
{
    if (OnBufferLoad)
        OnBufferLoad(*this, buffer, moreBuffers);
    // The pull recurses to the producer, so events upstream fire first; OnBufferLoaded fires only
    // when bytes came.
    if (m_input)
        m_input->BufferLoad(buffer, moreBuffers);
    if (OnBufferLoaded && buffer.dwBytesRecorded > 0)
        OnBufferLoaded(*this, buffer);
}

// ---- TVxCustomSoundComponent ----

TVxCustomSoundComponent::~TVxCustomSoundComponent()
{
    try {
        // In this destructor the call reaches this class's Close, which carries Close through the
        // chain; nothing may escape a destructor.
        Close();
    } catch (...) {
    }
}

void TVxCustomSoundComponent::Open()
{
    Carry(TStep::Open);
}
void TVxCustomSoundComponent::Close()
{
    Carry(TStep::Close);
}
void TVxCustomSoundComponent::Start()
{
    Carry(TStep::Start);
}
void TVxCustomSoundComponent::Pause()
{
    Carry(TStep::Pause);
}
void TVxCustomSoundComponent::Restart()
{
    Carry(TStep::Restart);
}
void TVxCustomSoundComponent::Stop()
{
    Carry(TStep::Stop);
}
void TVxCustomSoundComponent::Reset()
{
    Carry(TStep::Reset);
}

void TVxCustomSoundComponent::Carry(TStep step)
{
    // A downstream device stops (and closes) before the components that feed it.
    if (step == TStep::Stop || step == TStep::Close) {
        // Only the first device downstream is reached here; its own Carry takes the step further
        // down, so devices stop from the far end inwards.
        for (TVxDSPComponent* next = Output(); next; next = next->Output()) {
            if (IsSound(next)) {
                Apply(*next, step);
                break;
            }
        }
    }
    // Example: P→F→S→G→W with S this component and W a device. Open visits P, F, G and W, then S;
    // Stop goes to W, then F, P, G, then S.
    TVxDSPComponent& head = FindHead(step);
    if (step == TStep::Stop || step == TStep::Close || step == TStep::Reset)
        ApplyNearestFirst(head, step);
    else
        ApplyToChain(head, step);
    // Last, this component's own state, through the base class so that Carry is not entered again.
    ApplyBase(step);
}

// The upstream end of the part of the chain this component drives: the end of its `Input` links,
// or this component itself when another device feeds it.
TVxDSPComponent& TVxCustomSoundComponent::FindHead(TStep step)
{
    if (step == TStep::Open)
        m_fedByDevice = false;
    TVxDSPComponent* head = this;
    while (TVxDSPComponent* upstream = head->Input()) {
        head = upstream;
        // Another device upstream drives that part of the chain, so this one drives only itself
        // and what lies below it.
        if (head != this && IsSound(head)) {
            if (step == TStep::Open)
                m_fedByDevice = true;
            return *this;
        }
    }
    return *head;
}

void TVxCustomSoundComponent::ApplyToChain(TVxDSPComponent& head, TStep step)
{
    for (TVxDSPComponent* component = &head; component; component = component->Output()) {
        if (component == this)
            continue;
        const bool sound = IsSound(component);
        if (step == TStep::Open)
            component->SetBufferSize(BufferSize()); // the whole chain works with the driver's size
        Apply(*component, step);
        // The first downstream device gets the step too, and as Apply calls its virtual override,
        // it carries the step further itself.
        if (sound)
            break;
    }
}

// Stop, Close and Reset go first to the components next to this device and then outwards. A
// component with a thread of its own that pulls from upstream (a read-mode ring buffer) ends its
// pulls in its own Stop; stopped before the components it pulls from, it is never inside a pull
// when they stop.
void TVxCustomSoundComponent::ApplyNearestFirst(TVxDSPComponent& head, TStep step)
{
    // When this is the head, either nothing lies upstream or another device owns that part, so
    // there is no upward walk.
    if (&head != this) {
        for (TVxDSPComponent* component = Input(); component; component = component->Input()) {
            Apply(*component, step);
            if (component == &head)
                break;
        }
    }
    for (TVxDSPComponent* component = Output(); component; component = component->Output()) {
        if (IsSound(component)) {
            if (step == TStep::Reset) // Stop and Close reached the device below first
                Apply(*component, step);
            break;
        }
        Apply(*component, step);
    }
}

void TVxCustomSoundComponent::ApplyBase(TStep step)
{
    switch (step) {
    case TStep::Open:
        TVxDSPComponent::Open();
        break;
    case TStep::Close:
        TVxDSPComponent::Close();
        break;
    case TStep::Start:
        TVxDSPComponent::Start();
        break;
    case TStep::Pause:
        TVxDSPComponent::Pause();
        break;
    case TStep::Restart:
        TVxDSPComponent::Restart();
        break;
    case TStep::Stop:
        TVxDSPComponent::Stop();
        break;
    case TStep::Reset:
        TVxDSPComponent::Reset();
        break;
    }
}

// Virtual calls: a sound component reached here runs its own Carry, and its FindHead reports it as
// fed by a device.
void TVxCustomSoundComponent::Apply(TVxDSPComponent& component, TStep step)
{
    switch (step) {
    case TStep::Open:
        component.Open();
        break;
    case TStep::Close:
        component.Close();
        break;
    case TStep::Start:
        component.Start();
        break;
    case TStep::Pause:
        component.Pause();
        break;
    case TStep::Restart:
        component.Restart();
        break;
    case TStep::Stop:
        component.Stop();
        break;
    case TStep::Reset:
        component.Reset();
        break;
    }
}

// ---- TVxDrainGate ----

bool TVxDrainGate::Enter() noexcept
{
    // Refusal and counting share one lock, so a RequestStop either is seen here or sees this
    // buffer counted.
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return false;
    ++m_inFlight;
    return true;
}

bool TVxDrainGate::Leave() noexcept
{
    bool lastOut = false;
    {
        std::lock_guard lock(m_mutex);
        // Clamped so that an unmatched Leave never drives the count below 0.
        m_inFlight = std::max(m_inFlight - 1, 0);
        lastOut = m_stopping && m_inFlight == 0;
    }
    // The main thread is woken outside the lock, and only by the last Leave after a stop request.
    if (lastOut)
        WakeMainThreadWaiters();
    return lastOut;
}

bool TVxDrainGate::RequestStop() noexcept
{
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    // True means nothing is in flight and no Enter can begin any more, so the stop may complete at
    // once.
    return m_inFlight == 0;
}

void TVxDrainGate::Reset() noexcept
{
    std::lock_guard lock(m_mutex);
    // Leaves the in-flight count alone; nothing may be in flight here.
    m_stopping = false;
}

bool TVxDrainGate::Stopping() const noexcept
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

int TVxDrainGate::InFlight() const noexcept
{
    std::lock_guard lock(m_mutex);
    return m_inFlight;
}

bool TVxDrainGate::WaitDrained(std::chrono::milliseconds timeout) const
{
    // The predicate takes the lock on each check, so it reads the count the driving thread
    // updates.
    return MainThreadWait([this] { return InFlight() == 0; }, timeout);
}

} // namespace vx
