// Reading cards: the Read press arms a read of the ticked tracks, and every
// complete reply shows the card and re-arms, so cards can be swiped one
// after another.

#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "operations/CardSession.h"
#include "operations/CardTexts.h"
#include "operations/ReplyRules.h"

namespace kx518 {

namespace {

int MarkerLength(const char* marker) {
    return static_cast<int>(qstrlen(marker));
}

}  // namespace

QByteArray CardSession::ReadCommandForTicked(int* mode) const {
    const bool track1 = m_panel.TrackTicked(1);
    const bool track2 = m_panel.TrackTicked(2);
    *mode = (track1 ? 1 : 0) + (track2 ? 2 : 0);
    switch (*mode) {
        case 1:
            return kReadTrack1Command;
        case 2:
            return kReadTrack2Command;
        case 3:
            return kReadBothCommand;
        default:
            return {};
    }
}

bool CardSession::StartRead(std::optional<Refusal>*) {
    m_panel.SetTrackText(1, QString());
    m_panel.SetTrackText(2, QString());
    m_panel.ShowReadHint(texts::SwipeToRead());
    int mode = 0;
    const QByteArray command = ReadCommandForTicked(&mode);
    if (command.isEmpty()) {
        WaitWithNothingArmed();  // no track ticked: nothing to read
        return true;
    }
    m_op.kind = OperationState::Kind::Reading;
    m_op.roles[0] = (mode & 1) ? OperationState::Role::Typed : OperationState::Role::None;
    m_op.roles[1] = (mode & 2) ? OperationState::Role::Typed : OperationState::Role::None;
    m_op.command = command;
    m_op.frameLeft = false;
    Send(command);
    m_timers.StartWait();
    return true;
}

void CardSession::ArmReadAgain() {
    // The boxes are read again: the operator may change tracks between cards.
    int mode = 0;
    const QByteArray command = ReadCommandForTicked(&mode);
    m_op.reply.clear();
    if (command.isEmpty()) {
        End();
        return;
    }
    m_op.roles[0] = (mode & 1) ? OperationState::Role::Typed : OperationState::Role::None;
    m_op.roles[1] = (mode & 2) ? OperationState::Role::Typed : OperationState::Role::None;
    m_op.command = command;
    m_op.waitSeconds = 0;
    m_timers.StopHold();
    m_timers.RestartWait();
    m_line.Withdraw();
    m_op.frameLeft = false;
    Send(command);
}

void CardSession::ReadFailed() {
    m_panel.ShowReadHint(texts::ReadFailed());
    m_panel.SetTrackText(1, QString());
    m_panel.SetTrackText(2, QString());
    ArmReadAgain();
}

bool CardSession::ReadReplyUnderWay() const {
    const char* startMarker =
        m_op.roles[0] == OperationState::Role::None ? kTrack2StartMarker : kDataStartMarker;
    return FindMarker(m_op.reply, startMarker) > 0 || EndsInStartOf(m_op.reply, startMarker) ||
           EndsInStartOf(m_op.reply, kReadErrorReply);
}

void CardSession::JudgeReadReply() {
    const QByteArray& reply = m_op.reply;
    if (DecodedContains(reply, kReadErrorMarker)) {
        ReadFailed();
        return;
    }
    const int mode = (m_op.roles[0] != OperationState::Role::None ? 1 : 0) +
                     (m_op.roles[1] != OperationState::Role::None ? 2 : 0);
    // Card data lie between the start marker and the end marker; whatever
    // came before the start (stray bytes on the line) is never taken for
    // data, nor for the separator or the end of the reply.
    const char* startMarker = mode == 2 ? kTrack2StartMarker : kDataStartMarker;
    int start = FindMarker(reply, startMarker);
    const int end = FindMarker(reply, kDataEndMarker, start);
    // Card data hold no ESC: a start marker before the last one ahead of
    // the end came with noise (a stray ESC s), and the card's data begin
    // after the last.
    if (start > 0 && end > 0) {
        for (int next = FindMarker(reply, startMarker, start + 2); next > 0 && next < end;
             next = FindMarker(reply, startMarker, next + 2))
            start = next;
    }
    if (end == 0) {
        // A reply under way waits for its rest, however slow the line;
        // anything else is judged once the line has been quiet for the hold.
        if (ReadReplyUnderWay()) {
            m_timers.StopHold();
        } else {
            m_timers.StartHold(m_timing.incompleteReplyPause);
        }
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

    m_panel.ShowReadHint(texts::ReadDone());
    m_panel.ShowStatus(texts::ReadShown());
    m_panel.EnableButtons(true, true);
    ArmReadAgain();
}

}  // namespace kx518
