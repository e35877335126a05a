/*
 * Arms and disarms a wait timer, taking its tick from ProtocolTiming() at each real start.
 */
#include "operations/OperationState.h"

#include <QTimer>

#include "operations/Timing.h"

namespace kx518 {

void StartTimer(QTimer& timer) {
    if (timer.isActive()) return;
    timer.setInterval(ProtocolTiming().tick);
    timer.start();
}

void StopTimer(QTimer& timer) { timer.stop(); }

void RestartTimer(QTimer& timer) {
    // Without this stop, StartTimer would return early on a running timer.
    timer.stop();
    StartTimer(timer);
}

}  // namespace kx518
