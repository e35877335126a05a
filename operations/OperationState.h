#pragma once
// The state of the card operation in progress, shared by the presses, the
// reply routing and the one-second timer. One instance, owned by the card
// session.

#include <QByteArray>
#include <cstdint>

namespace kx518 {

struct OperationState {
    std::int32_t ReadMode = 0;       // tracks of the armed read: 0 none, 1, 2, 3 both
    std::int32_t WriteMode = 0;      // tracks of the last write frame built, same coding
    std::int32_t WriteSequence = 0;  // 1 + successful writes since Write was pressed
    QByteArray ReplyBuffer;          // hex text received since last judged
    QByteArray ReadCommand;          // hex text, re-sent after each card
    QByteArray WriteFrame;           // hex text, re-sent after a failure
    std::int32_t WaitSeconds = 0;    // ticks of the current wait, shown in l_timer
};

// A chunk arriving this late in a wait is dropped unread.
inline constexpr std::int32_t kWaitTimeoutTicks = 20;

}  // namespace kx518
