#pragma once
// The main-thread executor of the desktop program: calls that worker threads hand to the main
// thread (VxMainThread.h) run from Qt's event loop.
//
// Threads: construct and destroy on the GUI thread; RequestProcessing from any thread.

#include "core/VxMainThread.h"

#include <QObject>

namespace vx {

class TQtMainExecutor final : public QObject, public TVxMainExecutor {
    Q_OBJECT
public:
    TQtMainExecutor() = default;

protected:
    /// Queues one run of ProcessPending on the GUI thread's event loop.
    void RequestProcessing() override;
};

} // namespace vx
