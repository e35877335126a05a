#include "operations/CardSession.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "operations/CardTexts.h"
#include "operations/ReplyRules.h"

namespace kx518 {

using Kind = OperationState::Kind;
using Phase = OperationState::Phase;
using Role = OperationState::Role;

CardSession::CardSession(CardLine& line, CardPanel& panel, CardRecords& records, CardTimers& timers,
                         const Timing& timing)
    : m_line(line), m_panel(panel), m_records(records), m_timers(timers), m_timing(timing) {}

// --- Events ---

void CardSession::ReadPressed() {
    On({Event::Type::ReadPress, {}});
}
void CardSession::WritePressed() {
    On({Event::Type::WritePress, {}});
}
void CardSession::ResetPressed() {
    On({Event::Type::ResetPress, {}});
}
void CardSession::StatusPressed() {
    On({Event::Type::StatusPress, {}});
}
void CardSession::Tick() {
    On({Event::Type::Tick, {}});
}
void CardSession::DispatchReply(const QByteArray& chunk) {
    On({Event::Type::Chunk, chunk});
}
void CardSession::ReplyHoldExpired() {
    On({Event::Type::TimerExpired, {}});
}
void CardSession::PortClosed() {
    On({Event::Type::PortClosed, {}});
}
void CardSession::ExitPressed() {
    On({Event::Type::Exit, {}});
}
void CardSession::LedgerFailed(const Failure& failure) {
    On({Event::Type::LedgerFailed, {}, 0, failure});
}
void CardSession::CommandLeft(const QByteArray& command) {
    On({Event::Type::CommandLeft, command});
}

void CardSession::CheckStarted(const QList<CardInDoubt>& cards) {
    m_check = CardCheck{};
    m_check.active = true;
    m_check.cards = cards;
    m_check.marks.assign(static_cast<std::size_t>(cards.size()), CheckMark::Open);
    m_check.foundBefore = m_foundInChecks;
    On({Event::Type::CheckPress, {}});
}
void CardSession::CheckRearmed() {
    if (!m_check.active) return;
    m_check.said.clear();
    On({Event::Type::CheckPress, {}});
}
void CardSession::CheckClosed() {
    On({Event::Type::CheckClose, {}});
}

void CardSession::CheckMarkedNotWritten(int index) {
    // A card is marked for a card on the counter that settled nothing, one
    // for each such swipe: never on no evidence at all.
    if (!m_check.active || !m_check.markable || index < 0 || index >= m_check.cards.size() ||
        m_check.marks[static_cast<std::size_t>(index)] != CheckMark::Open)
        return;
    // Settled for good once on the disk: the card may be written again next.
    if (const Outcome found = m_records.RecordFoundNotWritten(m_check.cards.at(index).card);
        !found.ok()) {
        m_check.said = texts::CheckNotRecorded(found.failure().reason);
    } else {
        m_check.marks[static_cast<std::size_t>(index)] = CheckMark::FoundNotWritten;
        m_check.markable = false;
        m_check.said.clear();
        // Nothing left to read for.
        if (m_check.Open() == 0 && Armed()) EndWithReset();
    }
    m_panel.ShowCheck(m_check);
}

void CardSession::CheckWriteAgain(int index, bool carries[2]) {
    carries[0] = carries[1] = false;
    if (index < 0 || index >= m_check.cards.size() ||
        m_check.marks[static_cast<std::size_t>(index)] != CheckMark::FoundNotWritten)
        return;
    const QStringList& entries = m_check.cards.at(index).entries;
    for (int track = 1; track <= 2; ++track) {
        const std::optional<QString> data = TrackText(entries, track);
        carries[track - 1] = data.has_value();
        m_panel.SetTrackText(track, data.value_or(QString()));
    }
}

void CardSession::On(const Event& event) {
    switch (event.type) {
        case Event::Type::ReadPress:
            if (!m_line.IsOpen()) {
                m_panel.ShowStatus(texts::PortNotOpen());
                return;
            }
            SupersedeWith(&CardSession::StartRead);
            return;
        case Event::Type::CheckPress:
            if (!m_line.IsOpen()) {
                m_check.said = texts::PortNotOpen();
                m_panel.ShowCheck(m_check);
                return;
            }
            SupersedeWith(&CardSession::StartCheck);
            return;
        case Event::Type::CheckClose:
            // The cards not settled stay in doubt; nothing is left armed.
            if (m_op.kind == Kind::Checking) {
                m_check.active = false;
                EndWithReset();
            }
            m_check = CardCheck{};
            return;
        case Event::Type::WritePress:
            if (!m_line.IsOpen()) {
                m_panel.ShowStatus(texts::PortNotOpen());
                return;
            }
            SupersedeWith(&CardSession::StartWrite);
            return;
        case Event::Type::ResetPress:
            // The operator calls the operation off: the device is reset and
            // the buttons freed. A write may have been written just now, so
            // its success is still taken for a moment. Nothing it asked for
            // and that still waits for the line goes out after the reset.
            m_line.Withdraw();
            if (m_line.IsOpen()) Send(kResetCommand);
            m_panel.EnableButtons(true, true);
            if (m_timers.WaitRunning()) EndWait();
            if (m_op.Writing() && m_op.phase == Phase::Awaiting && m_line.IsOpen()) {
                EnterLateWindow();
            } else if (m_op.phase != Phase::Late) {
                End();
            }
            return;
        case Event::Type::StatusPress:
            // The answer passes through the reply handling of whatever is
            // armed; while idle it changes nothing.
            if (m_line.IsOpen()) Send(kStatusCommand);
            return;
        case Event::Type::Tick:
            TickWait();
            return;
        case Event::Type::Chunk:
            TakeChunk(event.chunk);
            return;
        case Event::Type::TimerExpired:
            TimerExpired();
            return;
        case Event::Type::PortClosed:
        case Event::Type::Exit:
            // The device must not stay armed with a card nobody will log:
            // while the line is still open (Close, a reopen, Exit) it is
            // reset first. No reply can come over a closed line.
            if (m_op.kind != Kind::Idle && m_op.phase == Phase::Awaiting && m_line.IsOpen())
                Send(kResetCommand);
            End();
            return;
        case Event::Type::FileChanging:
            // A write that runs on this track's file is called off: its
            // records are no longer the ones the operator chose.
            if (m_op.kind == Kind::DataFileRun &&
                m_op.roles[event.track - 1] == OperationState::Role::DataFile &&
                !m_op.finished[event.track - 1])
                EndWithReset();
            return;
        case Event::Type::LedgerFailed:
            // The records before the frame did not reach the disk, so the
            // line kept the frame back: the device never had this card.
            if (const std::uint64_t card = std::exchange(m_op.card, 0); card != 0)
                static_cast<void>(m_records.RecordNotWritten(card));
            LedgerBroke(event.failure);
            return;
        case Event::Type::CommandLeft:
            if (m_op.kind != Kind::Idle && !m_op.frameLeft && !m_op.command.isEmpty() &&
                PackHexBytes(event.chunk) == PackHexBytes(m_op.command)) {
                m_op.frameLeft = true;
                ResolvePrior();
            }
            return;
    }
}

// --- Ends ---

void CardSession::SupersedeWith(bool (CardSession::*start)(std::optional<Refusal>*)) {
    // A press ends what was armed and starts afresh; a wait timer that runs
    // keeps its phase. Should the press send nothing (a refusal, no track
    // ticked), the device is reset before any box opens: armed with the old
    // frame, it would write a card that nobody logs. A write so called off
    // keeps its late window, so a success that comes while the operator
    // reads the box is still the card that was sent.
    const bool deviceArmed = Armed();
    const OperationState before = m_op;
    // A card whose frame the device still holds, or whose late success may
    // still come, keeps its verdict open; the next frame decides it.
    // A frame that never left carries no verdict over: what the device
    // answers next may be its card or the one before it.
    const bool cardOpen = before.Writing() && before.card != 0 &&
                          (before.frameLeft || before.frameResent || before.phase == Phase::Late) &&
                          !(before.phase == Phase::Late && m_timers.Now() > before.lateUntil);
    End(WaitTimer::KeepPhase);
    std::optional<Refusal> refused;
    const bool started = (this->*start)(&refused);
    if (started && cardOpen) {
        // Until the new frame leaves, a success is the card before; once it
        // left with none, that card was not written.
        m_op.prior = {true, false, before.card, before.logEntries, {}};
        if (m_op.frameLeft) ResolvePrior();
    }
    if (!started) {
        m_timers.StopWait();
        m_panel.ShowWaitCount(QStringLiteral("00"));
        if (deviceArmed && m_line.IsOpen()) {
            Send(kResetCommand);
            if (before.Writing()) {
                m_op = before;
                EndWait();
                EnterLateWindow();
            }
        } else if (before.Writing() && before.phase == Phase::Late) {
            m_op = before;  // its late window runs on
        }
    }
    if (refused) Tell(*refused);
}

void CardSession::End(WaitTimer wait) {
    // Back to idle: no wait, no hold, no frame, no buffer. A card before a
    // frame that never left stays open: the device may have written
    // it, and its answer would come to nobody.
    if (m_op.frameLeft) ResolvePrior();
    CloseCard();
    m_timers.StopHold();
    // A frame or a poll still queued must not reach the device now.
    m_line.Withdraw();
    const bool wasIdle = m_op.kind == Kind::Idle;
    const bool wasChecking = m_op.kind == Kind::Checking;
    m_op = OperationState{};
    // A press keeps the wait in its phase: its count starts again, and the
    // label shows it from the next tick on.
    if (wait == WaitTimer::Stop && (m_timers.WaitRunning() || !wasIdle)) EndWait();
    if (wasChecking && m_check.active) {
        // The check's read ended (the wait ran out, the port closed, every
        // card settled): its dialog offers to read again.
        m_check.armed = false;
        m_panel.ShowCheck(m_check);
    }
}

void CardSession::WaitWithNothingArmed() {
    // A press with no track ticked sends nothing, but the wait counts on as
    // for any press, and its end resets the device. Nothing that arrives
    // meanwhile answers it.
    m_op.kind = Kind::Reading;
    m_op.command.clear();
    m_op.frameLeft = false;
    m_timers.StartWait();
}

void CardSession::EndWithReset() {
    // A write in its late window has nothing armed: the window runs on, so
    // a success still on its way is the card that was sent.
    if (m_op.kind == Kind::Idle || m_op.phase == Phase::Late) return;
    const bool awaitingWrite = m_op.Writing() && m_op.phase == Phase::Awaiting;
    if (m_line.IsOpen() && m_op.phase == Phase::Awaiting) Send(kResetCommand);
    if (awaitingWrite && m_line.IsOpen()) {
        EndWait();
        EnterLateWindow();
    } else {
        End();
    }
}

void CardSession::EnterLateWindow() {
    // The device was reset while a frame was out. A swipe just before the
    // reset still wrote that card, and its success may be on its way: for a
    // short while it is taken as that card. Nothing is polled or re-sent,
    // and no timer runs: the window is only a deadline.
    m_line.Withdraw();
    m_op.phase = Phase::Late;
    m_op.waitSeconds = 0;
    m_op.lateUntil = m_timers.Now() + m_timing.lateSuccessWindow;
    m_timers.StopWait();
    m_timers.StopHold();
}

void CardSession::CloseCard() {
    if (m_op.card == 0) return;
    // Only a late window that passed without a success says the card was not
    // written. A frame the device may still hold (a press, Close, a lost
    // line, Exit), or a success that may still come, leaves the card open in
    // the ledger: the next start lists it as one that may be written.
    if (m_op.phase == Phase::Late && m_timers.Now() > m_op.lateUntil) {
        // Should this record fail, the card stays open, which is no lie; the
        // next record says why.
        static_cast<void>(m_records.RecordNotWritten(m_op.card));
    }
    m_op.card = 0;
}

bool CardSession::Recorded(const Outcome& outcome) {
    if (outcome.ok()) return true;
    LedgerBroke(outcome.failure());
    return false;
}

void CardSession::LedgerBroke(const Failure& failure) {
    // No card may reach the device without its record: nothing stays armed
    // while the box is up, and every later press tries the ledger again.
    const bool armed = m_op.kind != Kind::Idle && m_op.phase == Phase::Awaiting;
    End();
    if (armed && m_line.IsOpen()) Send(kResetCommand);
    Tell({texts::LedgerFailed(failure.object, failure.reason), Field::None});
}

void CardSession::Stop(const Refusal& refusal) {
    // Nothing stays armed while the box is up: ticks would poll the device
    // behind it and replies would start another exchange.
    End();
    Tell(refusal);
}

void CardSession::EndWait() {
    m_op.waitSeconds = 0;
    m_timers.StopWait();
    m_panel.ShowWaitCount(QStringLiteral("00"));
}

// --- The one-second wait ---

void CardSession::TickWait() {
    if (!m_line.IsOpen() || m_op.kind == Kind::Idle || m_op.phase == Phase::Late) return;
    if (m_op.frameLeft) ResolvePrior();
    if (m_op.waitSeconds >= kWaitTimeoutTicks) {
        // No swipe came: the device is reset, silently.
        Send(kResetCommand);
        if (m_op.Writing()) {
            EndWait();
            EnterLateWindow();
        } else {
            End();
        }
        return;
    }
    // During a write the device is polled every second; it stays quiet
    // while it waits for the swipe.
    if (m_op.Writing()) Send(kStatusCommand);
    ++m_op.waitSeconds;
    m_panel.ShowWaitCount(QString::number(m_op.waitSeconds));
}

void CardSession::Send(const QByteArray& command) {
    if (!command.isEmpty()) m_line.SendCommand(command);
}

void CardSession::Tell(const Refusal& refusal) {
    m_panel.Notify(refusal.text, refusal.focus);
}

// --- Replies ---

void CardSession::TakeChunk(const QByteArray& chunk) {
    if (m_op.kind == Kind::Idle || chunk.isEmpty()) return;
    if (m_op.phase == Phase::Late && m_timers.Now() > m_op.lateUntil) {
        End();  // too late to be the card that was sent
        return;
    }
    // A reply may log a card: the log makes room first.
    if (m_op.Writing() || m_op.prior.active) m_panel.ApplyLogSizeRule();
    if (m_op.phase == Phase::Awaiting) {
        // A frame sent again after a failed reply carries the same card: its
        // success counts whenever it comes.
        if (!m_op.frameLeft && !m_op.frameResent) {
            TakePriorChunk(chunk);
            return;
        }
        ResolvePrior();
    }
    m_op.reply += chunk;
    if (m_op.reply.size() > 2 * kMaxReplyBytes) {
        // Longer than any reply: a flood, never a growing buffer.
        if (m_op.phase == Phase::Late) {
            m_op.reply = m_op.reply.right(2 * kMaxReplyBytes);
        } else if (m_op.Reads()) {
            m_op.reply.clear();
            ReadFailed();
            return;
        } else if (HoldsFailureAnswer(m_op.reply)) {
            WriteFailed();
            return;
        } else {
            // Noise: only its last bytes may begin the device's answer.
            m_op.reply = m_op.reply.right(8);
        }
    }
    if (m_op.Reads()) {
        JudgeReadReply();
    } else {
        JudgeWriteReply();
    }
}

void CardSession::TakePriorChunk(const QByteArray& chunk) {
    OperationState::Prior& prior = m_op.prior;
    if (!prior.active) return;  // no card before it: nothing it says counts
    prior.reply += chunk;
    if (DecodedContains(prior.reply, kWriteSuccessMarker)) {
        prior.reply.clear();
        // The device may say its success twice; that is still one card.
        if (prior.written) return;
        prior.written = true;
        m_panel.LogCard(prior.logEntries);
        m_panel.Beep();
        if (const std::uint64_t card = std::exchange(prior.card, 0);
            card != 0 && !Recorded(m_records.RecordWritten(card)))
            return;
        PassOverWrittenCard();
        return;
    }
    // Only the last bytes may begin a success whose rest is on its way.
    if (prior.reply.size() > 16) prior.reply = prior.reply.right(4);
}

void CardSession::PassOverWrittenCard() {
    // The frame on its way carries the very card just written (the press
    // came before the swipe's answer, and a number or a record steps on
    // it): the tracks move past it, and the next card goes out behind a
    // reset, which takes back the frame should it reach the device first.
    if (!m_op.Writing() || m_op.phase != Phase::Awaiting ||
        m_op.logEntries != m_op.prior.logEntries)
        return;
    const bool stepping = std::any_of(std::begin(m_op.roles), std::end(m_op.roles), [](Role role) {
        return role == Role::Consecutive || role == Role::DataFile;
    });
    if (!stepping) return;  // typed data the operator asked for again
    m_line.Withdraw();
    Send(kResetCommand);
    if (const std::uint64_t card = std::exchange(m_op.card, 0);
        card != 0 && !Recorded(m_records.RecordNotWritten(card)))
        return;
    if (std::optional<Refusal> refused = MovePastCard()) {
        Stop(*refused);
        return;
    }
    if (RunComplete()) {
        End();
        return;
    }
    if (std::optional<Refusal> unbuilt = BuildFrame(m_op)) {
        Stop(*unbuilt);
        return;
    }
    static_cast<void>(SendFrame());
}

void CardSession::ResolvePrior() {
    OperationState::Prior& prior = m_op.prior;
    if (!prior.active) return;
    // The new frame left and the device said no success for the card
    // before: it was not written. The first bytes of a success whose rest
    // never came leave it open: that card may be on the counter.
    if (prior.card != 0 && !prior.written && !EndsInStartOf(prior.reply, kWriteSuccessReply)) {
        // Should this record fail, the card stays open, which is no lie.
        static_cast<void>(m_records.RecordNotWritten(prior.card));
    }
    prior = OperationState::Prior{};
}

void CardSession::TimerExpired() {
    if (m_timers.HoldRunning()) return;  // started again since it ran out
    if (m_op.kind == Kind::Idle || m_op.phase == Phase::Late) return;
    // The line stayed quiet for the hold: what came is all there is.
    if (m_op.reply.isEmpty() || !m_line.IsOpen()) return;
    if (m_op.Reads()) {
        // Stray bytes, not a reply: the read stays armed for the swipe.
        if (!ReadReplyUnderWay()) m_op.reply.clear();
        return;
    }
    // A reply without the success is a failed write, whatever its shape;
    // only the first bytes of the success wait for the rest.
    if (HoldsFailureAnswer(m_op.reply) || !EndsInStartOf(m_op.reply, kWriteSuccessReply))
        WriteFailed();
}

}  // namespace kx518
