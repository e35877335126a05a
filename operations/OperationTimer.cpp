// The one-second wait of every card operation, and the Reset and Status
// buttons.

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/Unit1.h"
#include "device/Protocol.h"
#include "device/SerialLink.h"

using namespace kx518;

void TForm1::OpenTimerTimer() {
    if (!ComPort1->IsOpen() || m_replyBoxOpen) return;
    if (m_op.WaitSeconds >= kWaitTimeoutTicks) {
        // No swipe came: stop waiting and reset the device, silently.
        m_op.WaitSeconds = 0;
        StopTimer(*OpenTimer);
        l_timer->setText(QStringLiteral("00"));
        SendCommand(kResetCommand);
        return;
    }
    // During a write the device is polled every second; its answer is judged
    // by the write handler like any reply.
    if (m_op.WriteMode > 0) SendCommand(kStatusCommand);
    ++m_op.WaitSeconds;
    l_timer->setText(QString::number(m_op.WaitSeconds));
}

void TForm1::ToolButton3Click() {
    if (ComPort1->IsOpen()) SendCommand(kResetCommand);
    BitBtn1->setEnabled(true);
    BitBtn3->setEnabled(true);
    if (OpenTimer->isActive()) EndWait();
}

void TForm1::ToolButton4Click() {
    if (ComPort1->IsOpen()) SendCommand(kStatusCommand);
}

void TForm1::EndWait() {
    m_op.WaitSeconds = 0;
    StopTimer(*OpenTimer);
    l_timer->setText(QStringLiteral("00"));
}
