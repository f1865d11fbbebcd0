#pragma once
// A headless device for chain tests: a worker thread drives the chain from the device's end, as a
// sound card's notification thread does. Stop ends the worker before it carries the step along the
// chain, as a device must, so the chain never stops under a running pull.

#include "core/VxDSPObj.h"
#include "tests/support/BodyThread.h"

#include <memory>

namespace vx::test {

class WorkerDevice : public TVxCustomSoundComponent {
public:
    WorkerDevice()
        : TVxCustomSoundComponent(TVxPorts::Input, "device")
    {
    }

    void Start() override
    {
        TVxCustomSoundComponent::Start();
        m_worker = std::make_unique<BodyThread>([this](BodyThread& self) { Run(self); }, this);
        m_worker->Start();
    }
    void Stop() override
    {
        if (m_worker) {
            m_worker->Terminate();
            m_worker->WaitFor();
            m_worker.reset();
        }
        TVxCustomSoundComponent::Stop();
    }
    void Close() override
    {
        Stop();
        TVxCustomSoundComponent::Close();
    }

protected:
    /// The worker's body: it returns once `self` is terminated or the device has nothing more to do.
    /// A derived device calls Close() in its destructor, so the worker never outlives its members.
    virtual void Run(BodyThread& self) = 0;

private:
    std::unique_ptr<BodyThread> m_worker;
};

} // namespace vx::test
