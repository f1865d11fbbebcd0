#pragma once
// A chain worker thread whose body a test gives as a function.

#include "core/VxDSPThread.h"

#include <functional>
#include <utility>

namespace vx::test {

/// Runs `body` once as the worker's `Execute`; the destructor terminates and joins the worker.
class BodyThread : public TVxDSPThread {
public:
    explicit BodyThread(std::function<void(BodyThread&)> body, TVxComponent* owner = nullptr)
        : TVxDSPThread(owner)
        , m_body(std::move(body))
    {
    }
    ~BodyThread() override
    {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { m_body(*this); }

private:
    std::function<void(BodyThread&)> m_body;
};

} // namespace vx::test
