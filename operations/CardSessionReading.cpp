// Reading cards: the Read press arms a read of the ticked tracks, and every
// complete reply shows the card and re-arms, so cards can be swiped one
// after another.

#include <QThread>

#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "operations/CardSession.h"

namespace kx518 {

namespace {

int MarkerLength(const char* marker) {
    return static_cast<int>(qstrlen(marker));
}

}  // namespace

void CardSession::BuildReadCommand() {
    m_op.ReadCommand.clear();
    const bool track1 = m_panel.TrackTicked(1);
    const bool track2 = m_panel.TrackTicked(2);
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

void CardSession::ReadPressed() {
    if (!m_line.IsOpen()) {
        m_panel.ShowStatus(QStringLiteral("请先选择端口打开......"));
        return;
    }
    ClearState();
    m_panel.SetTrackText(1, QString());
    m_panel.SetTrackText(2, QString());
    BuildReadCommand();
    m_panel.ShowReadHint(QStringLiteral("提示信息：请刷卡！"));
    Send(m_op.ReadCommand);
    m_timers.StartWait();
}

void CardSession::HandleReadReply(const QByteArray& chunk, int mode) {
    if (m_op.WaitSeconds >= kWaitTimeoutTicks) return;
    m_op.ReplyBuffer += chunk;

    if (DecodedContains(m_op.ReplyBuffer, kReadErrorMarker)) {
        m_panel.ShowReadHint(QStringLiteral("读卡提示信息：读卡错误，请重新刷卡"));
        m_op.ReplyBuffer.clear();
        m_op.ReadCommand.clear();
        m_op.WaitSeconds = 0;
        m_panel.SetTrackText(1, QString());
        m_panel.SetTrackText(2, QString());
        m_timers.RestartWait();
        BuildReadCommand();
        Send(m_op.ReadCommand);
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
        QThread::msleep(static_cast<unsigned long>(m_timing.incompleteReplyPause.count()));
        return;
    }

    auto show = [this, &reply](int track, int from, int to) {
        m_panel.SetTrackText(track, FromCp936(HexToText(HexSegment(reply, from, to - from))));
    };
    if (mode == 1 && start > 0) {
        show(1, start + MarkerLength(kDataStartMarker), end);
    } else if (mode == 2 && start > 0) {
        show(2, start + MarkerLength(kTrack2StartMarker), end);
    } else if (mode == 3 && start > 0) {
        const int from1 = start + MarkerLength(kDataStartMarker);
        const int separator = FindMarker(reply, kTrackSeparator, from1);
        if (separator > 0) {
            show(1, from1, separator);
            show(2, separator + MarkerLength(kTrackSeparator), end);
        }
    }

    m_panel.ShowReadHint(QStringLiteral("读卡成功,请刷下一张卡"));
    m_panel.ShowStatus(QStringLiteral("读卡成功,数据显示在对应磁道数据内容内"));
    m_panel.EnableButtons(true, true);
    m_op.WaitSeconds = 0;
    m_timers.StopWait();
    m_op.ReplyBuffer.clear();
    // The boxes are read again: the operator may change tracks between cards.
    BuildReadCommand();
    m_timers.StartWait();
    Send(m_op.ReadCommand);
}

}  // namespace kx518
