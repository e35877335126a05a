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

// The read command for the card tracks in mode (bit 1 card track 1, bit 2
// card track 2); none for no track.
QByteArray ReadCommandFor(int mode) {
    switch (mode) {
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

}  // namespace

QByteArray CardSession::ReadCommandForTicked(int* mode) const {
    const bool track1 = m_panel.TrackTicked(1);
    const bool track2 = m_panel.TrackTicked(2);
    *mode = (track1 ? 1 : 0) + (track2 ? 2 : 0);
    return ReadCommandFor(*mode);
}

QByteArray CardSession::ReadCommandNow(int* mode) const {
    if (m_op.kind != OperationState::Kind::Checking) return ReadCommandForTicked(mode);
    // The check reads the tracks its cards carry, whatever boxes are ticked.
    *mode = m_check.Open() > 0 ? TracksToRead(m_check.cards) : 0;
    return ReadCommandFor(*mode);
}

bool CardSession::StartCheck(std::optional<Refusal>*) {
    m_op.kind = OperationState::Kind::Checking;
    int mode = 0;
    const QByteArray command = ReadCommandNow(&mode);
    if (command.isEmpty()) {
        // Every card settled: nothing to read for.
        m_op = OperationState{};
        m_check.armed = false;
        m_panel.ShowCheck(m_check);
        return true;
    }
    ArmRead(command, mode);
    m_check.armed = true;
    m_panel.ShowCheck(m_check);
    return true;
}

void CardSession::CheckSwiped(const SwipedCard& swiped) {
    const SwipeMatch match = MatchSwipe(m_check.cards, m_check.marks, swiped, m_check.foundBefore);
    m_check.last = match;
    m_check.said.clear();
    ++m_check.swipes;
    m_check.markable = match.verdict != SwipeVerdict::Written;
    if (match.verdict == SwipeVerdict::Written) {
        const CardInDoubt& card = m_check.cards.at(match.index);
        // The ledger first: the card is a written card from here on, and
        // the log's save holds it once, whatever fails after.
        if (const Outcome found = m_records.RecordFoundWritten(card.card); !found.ok()) {
            m_check.last.reset();
            m_check.markable = false;
            m_check.said = texts::CheckNotRecorded(found.failure().reason);
        } else {
            m_check.marks[static_cast<std::size_t>(match.index)] = CheckMark::FoundWritten;
            m_foundInChecks << card;
            m_panel.ApplyLogSizeRule();
            m_panel.LogCard(card.entries);
            m_panel.Beep();
            m_panel.SaveFoundCard();
        }
    }
    m_panel.ShowCheck(m_check);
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
    ArmRead(command, mode);
    return true;
}

void CardSession::ArmRead(const QByteArray& command, int mode) {
    m_op.roles[0] = (mode & 1) ? OperationState::Role::Typed : OperationState::Role::None;
    m_op.roles[1] = (mode & 2) ? OperationState::Role::Typed : OperationState::Role::None;
    m_op.command = command;
    m_op.frameLeft = false;
    Send(command);
    m_timers.StartWait();
}

void CardSession::ArmReadAgain() {
    // The boxes are read again: the operator may change tracks between cards.
    int mode = 0;
    const QByteArray command = ReadCommandNow(&mode);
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
    if (m_op.kind == OperationState::Kind::Checking) {
        SwipedCard unreadable;
        unreadable.unreadable = true;
        CheckSwiped(unreadable);
        ArmReadAgain();
        return;
    }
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

    // A check takes the bytes as the device read them; a read shows them.
    const bool checking = m_op.kind == OperationState::Kind::Checking;
    SwipedCard swiped;
    auto show = [this, &reply, checking, &swiped](int track, int from, int to) {
        const QByteArray bytes = HexToText(HexSegment(reply, from, to - from));
        if (checking) {
            swiped.tracks[track - 1] = bytes;
            return;
        }
        m_panel.SetTrackText(track, FromCp936(bytes));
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

    if (checking) {
        // A reply without its tracks' shape is no card data.
        swiped.unreadable = !swiped.tracks[0] && !swiped.tracks[1];
        CheckSwiped(swiped);
        ArmReadAgain();
        return;
    }
    m_panel.ShowReadHint(texts::ReadDone());
    m_panel.ShowStatus(texts::ReadShown());
    m_panel.EnableButtons(true, true);
    ArmReadAgain();
}

}  // namespace kx518
