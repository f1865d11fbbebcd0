#include "app/QtMainExecutor.h"

#include <QMetaObject>
#include <cstdio>
#include <exception>

namespace vx {

void TQtMainExecutor::RequestProcessing()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            try {
                ProcessPending();
            } catch (const std::exception& error) {
                // A posted call has nobody to report to; the event loop must go on.
                std::fprintf(stderr, "tapedeck: %s\n", error.what());
            }
        },
        Qt::QueuedConnection);
}

} // namespace vx
