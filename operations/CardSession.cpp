#include "operations/CardSession.h"

#include "device/Protocol.h"

namespace kx518 {

CardSession::CardSession(CardLine& line, CardPanel& panel, CardTimers& timers, const Timing& timing)
    : m_line(line), m_panel(panel), m_timers(timers), m_timing(timing) {}

void CardSession::Send(const QByteArray& command) {
    m_line.SendCommand(command);
}

void CardSession::ClearState() {
    // Read and Write each start from a clean state; an operation that was
    // armed is disarmed without a word to the device.
    m_op.ReplyBuffer.clear();
    m_op.ReadCommand.clear();
    m_op.WriteFrame.clear();
    m_op.ReadMode = 0;
    m_op.WriteMode = 0;
    m_op.WaitSeconds = 0;
    m_timers.StopHold();
}

void CardSession::EndWait() {
    m_op.WaitSeconds = 0;
    m_timers.StopWait();
    m_panel.ShowWaitCount(QStringLiteral("00"));
}

bool CardSession::DataFileBoxTicked() const {
    return m_panel.DataFileTicked(1) || m_panel.DataFileTicked(2);
}

// --- The one-second wait, Reset and Status ---

void CardSession::Tick() {
    // While the operator reads a box of the reply handling, nothing is armed
    // and nothing is polled.
    if (!m_line.IsOpen() || m_replyBoxOpen) return;
    if (m_op.WaitSeconds >= kWaitTimeoutTicks) {
        // No swipe came: stop waiting and reset the device, silently. What
        // was held of a reply stays in the buffer and is not judged now.
        m_timers.StopHold();
        EndWait();
        Send(kResetCommand);
        return;
    }
    // During a write the device is polled every second; its answer is judged
    // by the write handling like any reply.
    if (m_op.WriteMode > 0) Send(kStatusCommand);
    ++m_op.WaitSeconds;
    m_panel.ShowWaitCount(QString::number(m_op.WaitSeconds));
}

void CardSession::ResetPressed() {
    if (m_line.IsOpen()) Send(kResetCommand);
    m_panel.EnableButtons(true, true);
    if (m_timers.WaitRunning()) EndWait();
}

void CardSession::StatusPressed() {
    if (m_line.IsOpen()) Send(kStatusCommand);
}

// --- Routing ---

void CardSession::DispatchReply(const QByteArray& chunk) {
    // While the operator reads a box that the reply handling opened, nothing
    // is armed; a reply now would start another exchange behind the box.
    if (m_replyBoxOpen) return;
    if (m_op.ReadMode > 0) HandleReadReply(chunk, m_op.ReadMode);
    // Only an armed write takes replies. Data-file writing sets WriteMode
    // too; its replies go to the data-file handling alone, or every card
    // would be logged, counted and sent twice.
    if (m_op.WriteMode <= 0) return;
    if (DataFileBoxTicked()) {
        HandleFileWriteReply(chunk);
    } else {
        HandleWriteReply(chunk);
    }
}

}  // namespace kx518
