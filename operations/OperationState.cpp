#include "operations/OperationState.h"

#include <QTimer>

namespace kx518 {

void StartTimer(QTimer& timer) {
    if (!timer.isActive()) timer.start();
}

void StopTimer(QTimer& timer) { timer.stop(); }

void RestartTimer(QTimer& timer) {
    timer.stop();
    timer.start();
}

}  // namespace kx518
