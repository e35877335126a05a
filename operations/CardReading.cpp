// Reading cards: the Read button arms a read of the ticked tracks, and every
// complete reply shows the card and re-arms, so cards can be swiped one
// after another.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "device/SerialLink.h"
#include "operations/Timing.h"

using namespace kx518;

namespace {

void ShowTrack(TrackMemo* memo, const QByteArray& hexSegment) {
    memo->setPlainText(FromCp936(HexToText(hexSegment)));
    memo->moveCursor(QTextCursor::End);
}

int MarkerLength(const char* marker) {
    return static_cast<int>(qstrlen(marker));
}

}  // namespace

void TForm1::BuildReadCommand() {
    m_op.ReadCommand.clear();
    const bool track1 = TK2CheckBox->isChecked();
    const bool track2 = TK3CheckBox->isChecked();
    if (track1 && !track2) {
        m_op.ReadCommand = kReadTrack1Command;
        m_op.ReadMode = 1;
    } else if (!track1 && track2) {
        m_op.ReadCommand = kReadTrack2Command;
        m_op.ReadMode = 2;
    } else if (track1 && track2) {
        m_op.ReadCommand = kReadBothCommand;
        m_op.ReadMode = 3;
    }
}

void TForm1::BitBtn1Click() {
    if (!ComPort1->IsOpen()) {
        MainStatusBar->SetPanelText(2, QStringLiteral("请先选择端口打开......"));
        return;
    }
    m_op.ReplyBuffer.clear();
    m_replyHold->stop();
    m_op.ReadCommand.clear();
    m_op.WriteFrame.clear();
    m_op.ReadMode = 0;
    m_op.WriteMode = 0;
    m_op.WaitSeconds = 0;
    Track2Memo->clear();
    Track3Memo->clear();
    BuildReadCommand();
    SetHint(st2, QStringLiteral("提示信息：请刷卡！"));
    SendCommand(m_op.ReadCommand);
    StartTimer(*OpenTimer);
}

void TForm1::HandleReadReply(const QByteArray& chunk, int mode) {
    if (m_op.WaitSeconds >= kWaitTimeoutTicks) return;
    m_op.ReplyBuffer += chunk;

    if (DecodedContains(m_op.ReplyBuffer, kReadErrorMarker)) {
        SetHint(st2, QStringLiteral("读卡提示信息：读卡错误，请重新刷卡"));
        m_op.ReplyBuffer.clear();
        m_op.ReadCommand.clear();
        m_op.WaitSeconds = 0;
        Track2Memo->clear();
        Track3Memo->clear();
        RestartTimer(*OpenTimer);
        BuildReadCommand();
        SendCommand(m_op.ReadCommand);
        return;
    }

    const QByteArray& reply = m_op.ReplyBuffer;
    // Card data lie between the start marker and the end marker; whatever
    // came before the start (stray bytes on the line) is never taken for
    // data, nor for the separator or the end of the reply.
    const int start = FindMarker(reply, mode == 2 ? kTrack2StartMarker : kDataStartMarker);
    const int end = FindMarker(reply, kDataEndMarker, start);
    if (end == 0) {
        // The rest of the reply is on its way: give it time to arrive.
        QThread::msleep(static_cast<unsigned long>(ProtocolTiming().incompleteReplyPause.count()));
        return;
    }

    if (mode == 1 && start > 0) {
        Track2Memo->clear();
        const int from = start + MarkerLength(kDataStartMarker);
        ShowTrack(Track2Memo, HexSegment(reply, from, end - from));
    } else if (mode == 2 && start > 0) {
        Track3Memo->clear();
        const int from = start + MarkerLength(kTrack2StartMarker);
        ShowTrack(Track3Memo, HexSegment(reply, from, end - from));
    } else if (mode == 3 && start > 0) {
        const int from1 = start + MarkerLength(kDataStartMarker);
        const int separator = FindMarker(reply, kTrackSeparator, from1);
        if (separator > 0) {
            Track2Memo->clear();
            Track3Memo->clear();
            const int from2 = separator + MarkerLength(kTrackSeparator);
            ShowTrack(Track2Memo, HexSegment(reply, from1, separator - from1));
            ShowTrack(Track3Memo, HexSegment(reply, from2, end - from2));
        }
    }

    BitBtn1->setEnabled(true);
    SetHint(st2, QStringLiteral("读卡成功,请刷下一张卡"));
    MainStatusBar->SetPanelText(2, QStringLiteral("读卡成功,数据显示在对应磁道数据内容内"));
    BitBtn3->setEnabled(true);
    m_op.WaitSeconds = 0;
    StopTimer(*OpenTimer);
    m_op.ReplyBuffer.clear();
    BuildReadCommand();
    StartTimer(*OpenTimer);
    SendCommand(m_op.ReadCommand);
}
