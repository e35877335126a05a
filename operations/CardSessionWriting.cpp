// Writing cards: one card of typed data per press, a numbered run whose
// trailing number steps up card by card (consecutive), or a run over the
// records of data files. The press fixes what each track contributes; every
// success logs the card the frame carried and moves every track past it
// before anything else is said or sent.

#include <utility>

#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "operations/CardSession.h"
#include "operations/CardTexts.h"
#include "operations/ReplyRules.h"
#include "operations/TrailingNumber.h"
#include "operations/WriteFrame.h"

namespace kx518 {

using Kind = OperationState::Kind;
using Phase = OperationState::Phase;
using Role = OperationState::Role;

namespace {

Field MemoOf(int track) {
    return track == 1 ? Field::Track1Memo : Field::Track2Memo;
}
Field StepOf(int track) {
    return track == 1 ? Field::Track1Step : Field::Track2Step;
}

std::optional<std::int32_t> NumberIn(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// The first character of text that code page 936 cannot hold, or nothing.
// Such a character would reach the card as "?" while the screen and the log
// show it as typed.
std::optional<QString> FirstUnencodable(const QString& text) {
    if (FromCp936(ToCp936(text)) == text) return std::nullopt;
    for (const char32_t codePoint : text.toUcs4()) {
        const QString character = QString::fromUcs4(&codePoint, 1);
        if (FromCp936(ToCp936(character)) != character) return character;
    }
    return std::nullopt;
}

bool HoldsControlByte(const QByteArray& bytes) {
    for (const char byte : bytes) {
        if (static_cast<unsigned char>(byte) < 0x20) return true;
    }
    return false;
}

}  // namespace

// --- The press ---

bool CardSession::StartWrite(std::optional<Refusal>* refused) {
    OperationState plan;
    for (int track = 1; track <= 2; ++track) {
        Role& role = plan.roles[track - 1];
        if (!m_panel.TrackTicked(track)) continue;
        if (m_panel.DataFileTicked(track)) {
            role = Role::DataFile;
        } else if (m_panel.AutoIncrementTicked(track)) {
            role = Role::Consecutive;
        } else {
            role = Role::Typed;
        }
    }
    const bool anyFile = m_panel.DataFileTicked(1) || m_panel.DataFileTicked(2) ||
                         plan.roles[0] == Role::DataFile || plan.roles[1] == Role::DataFile;
    const bool anyConsecutive =
        plan.roles[0] == Role::Consecutive || plan.roles[1] == Role::Consecutive;
    plan.kind = anyFile          ? Kind::DataFileRun
                : anyConsecutive ? Kind::ConsecutiveRun
                                 : Kind::TypedWrite;
    m_panel.ShowWriteKind(anyFile          ? WriteKind::DataFile
                          : anyConsecutive ? WriteKind::Consecutive
                                           : WriteKind::Regular);
    if (plan.roles[0] == Role::None && plan.roles[1] == Role::None &&
        !(m_panel.DataFileTicked(1) || m_panel.DataFileTicked(2))) {
        // No track ticked: nothing to write. A wait that runs counts on.
        if (!m_timers.WaitRunning()) return false;
        WaitWithNothingArmed();
        return true;
    }

    if (std::optional<Refusal> refusal = PlanWrite(plan)) {
        m_timers.StopWait();  // nothing waits while the operator reads the box
        *refused = std::move(refusal);
        return false;
    }
    if (plan.command.isEmpty()) return false;
    m_op = plan;
    if (!SendFrame()) return true;  // the ledger refused: ended, reset and said
    m_panel.ShowWriteHint(texts::SwipeToWrite());
    m_timers.StartWait();
    return true;
}

void CardSession::StepEdited(int track, const QString& text) {
    m_stepText[track - 1] = text;
}

void CardSession::RunCountEdited(const QString& text) {
    m_runCountText = text;
}

std::optional<CardSession::Refusal> CardSession::TakeRunFields() {
    // The steps and the run count as the operator set them now. A track
    // whose step is no number keeps the last one, so it still moves past
    // the card just written; the run ends after that card.
    std::optional<Refusal> refused;
    for (int track = 1; track <= 2; ++track) {
        if (m_op.roles[track - 1] != Role::Consecutive) continue;
        if (const std::optional<std::int32_t> step = NumberIn(m_stepText[track - 1])) {
            m_op.steps[track - 1] = *step;
        } else if (!refused) {
            refused = Refusal{texts::NoStep(), StepOf(track)};
        }
    }
    if (m_op.kind != Kind::ConsecutiveRun) return refused;
    if (const std::optional<std::int32_t> count = NumberIn(m_runCountText)) {
        m_op.runLength = *count;
    } else if (!refused) {
        refused = Refusal{texts::NoRunCount(), Field::RunCount};
    }
    return refused;
}

std::optional<CardSession::Refusal> CardSession::PlanWrite(OperationState& plan) {
    // Steps and the run count as the operator set them; each success of
    // the run takes them again.
    bool consecutive = false;
    for (int track = 1; track <= 2; ++track) {
        if (plan.roles[track - 1] != Role::Consecutive) continue;
        consecutive = true;
        const std::optional<std::int32_t> step = NumberIn(m_stepText[track - 1]);
        if (!step) return Refusal{texts::NoStep(), StepOf(track)};
        plan.steps[track - 1] = *step;
    }
    if (consecutive) {
        const std::optional<std::int32_t> count = NumberIn(m_runCountText);
        if (!count) return Refusal{texts::NoRunCount(), Field::RunCount};
        plan.runLength = *count;
    }
    // Typed data first, with the focus on the last empty memo.
    auto typed = [&plan](int track) {
        return plan.roles[track - 1] == Role::Typed || plan.roles[track - 1] == Role::Consecutive;
    };
    if (typed(1) && typed(2) && (TrackEmpty(1) || TrackEmpty(2)))
        return Refusal{texts::NoData(), TrackEmpty(2) ? Field::Track2Memo : Field::Track1Memo};
    for (int track = 1; track <= 2; ++track) {
        if (typed(track) && TrackEmpty(track)) return Refusal{texts::NoData(), MemoOf(track)};
    }
    for (int track = 1; track <= 2; ++track) {
        if (!m_panel.DataFileTicked(track)) continue;
        const TrackFile& file = m_files[track - 1];
        if (file.path.isEmpty()) return Refusal{texts::NoFileChosen(), Field::None};
        if (std::optional<Refusal> refused = TakeStartRecord(track)) return refused;
        plan.fileGeneration[track - 1] = file.generation;
        // A read may have put a card's data into the memo since: the record
        // comes back, so the screen shows what the card gets and no record
        // is passed over.
        if (m_panel.TrackText(track) != file.shown) m_panel.SetTrackText(track, file.shown);
    }
    return BuildFrame(plan);
}

// --- Frames ---

bool CardSession::RecordShown(int track) const {
    const TrackFile& file = m_files[track - 1];
    return m_panel.DataFileTicked(track) && !file.record.isNull() &&
           m_panel.TrackText(track) == file.shown;
}

bool CardSession::TrackEmpty(int track) const {
    // A record is empty only when its bytes are: one the memo cannot show
    // (a lone lead byte) still goes onto a card.
    if (RecordShown(track)) return m_files[track - 1].record.isEmpty();
    return m_panel.TrackText(track).isEmpty();
}

std::optional<CardSession::Refusal> CardSession::TrackBytes(int track, QByteArray* bytes) const {
    if (RecordShown(track)) {
        // A record goes to the card byte for byte as it stands in the file
        // (or as code page 936 holds a UTF-8 file's text); the memo shows it
        // decoded, which need not give the same bytes back.
        const TrackFile& file = m_files[track - 1];
        if (file.unencodable)
            return Refusal{texts::Unencodable(track, *file.unencodable), Field::None};
        if (HoldsControlByte(file.record))
            return Refusal{texts::ControlByte(file.path, file.line), Field::None};
        *bytes = file.record;
        return std::nullopt;
    }
    const QString text = m_panel.TrackText(track);
    if (const std::optional<QString> bad = FirstUnencodable(text))
        return Refusal{texts::Unencodable(track, *bad), MemoOf(track)};
    // A memo may hold what no key types: a read card's data, a paste. A
    // control byte would reach the device as a separator or a command.
    const QByteArray encoded = ToCp936(text);
    if (HoldsControlByte(encoded)) return Refusal{texts::TypedControlByte(track), MemoOf(track)};
    *bytes = encoded;
    return std::nullopt;
}

std::optional<CardSession::Refusal> CardSession::PairedLines(const OperationState& op) const {
    // With both tracks on files, a card takes the line of the same number
    // from each; a record standing alone on its line must not be paired
    // with the next line of the other file.
    for (int track = 1; track <= 2; ++track) {
        if (op.roles[track - 1] != Role::DataFile || op.finished[track - 1]) return std::nullopt;
    }
    const TrackFile& one = m_files[0];
    const TrackFile& two = m_files[1];
    if (one.line == two.line || !RecordShown(1) || !RecordShown(2)) return std::nullopt;
    const TrackFile& blank = one.line > two.line ? one : two;
    const int line = qMin(one.line, two.line);
    return Refusal{texts::UnpairedLine(blank.path, line), Field::None};
}

std::optional<CardSession::Refusal> CardSession::BuildFrame(OperationState& op) {
    for (int track = 1; track <= 2; ++track) {
        if (op.roles[track - 1] != Role::DataFile || op.finished[track - 1]) continue;
        if (std::optional<Refusal> changed = FileChanged(track)) return changed;
        if (TrackEmpty(track)) return Refusal{texts::EmptyRecord(), Field::None};
    }
    if (std::optional<Refusal> unpaired = PairedLines(op)) return unpaired;

    std::optional<QByteArray> data[2];
    QStringList entries;
    for (int track = 1; track <= 2; ++track) {
        const Role role = op.roles[track - 1];
        if (role == Role::None || op.finished[track - 1]) continue;
        if (role != Role::DataFile && TrackEmpty(track))
            return Refusal{texts::NoData(), MemoOf(track)};
        QByteArray bytes;
        if (std::optional<Refusal> refused = TrackBytes(track, &bytes)) return refused;
        data[track - 1] = bytes;
        entries << texts::LogEntry(track, m_panel.TrackText(track));
    }
    const QByteArray frame = BuildTrackFrame(data[0], data[1]);
    // The device takes one command of at most kSendBufferSize bytes.
    if (PackHexBytes(frame).size() > kSendBufferSize) return Refusal{texts::TooLong(), Field::None};
    op.command = frame;
    op.logEntries = entries;
    return std::nullopt;
}

bool CardSession::SendFrame() {
    m_op.reply.clear();
    m_op.frameLeft = false;
    // A frame still queued (the retry of a card that has since been
    // written) must not follow this one onto the device.
    m_line.Withdraw();
    // The card is in the ledger before the device can write it.
    if (!Recorded(m_records.RecordSent(m_op.logEntries, &m_op.card))) return false;
    Send(m_op.command);
    return true;
}

// --- Replies ---

void CardSession::JudgeWriteReply() {
    if (DecodedContains(m_op.reply, kWriteSuccessMarker)) {
        CardWritten();
        return;
    }
    if (m_op.phase == Phase::Late) return;
    // Judged only once the line has been quiet for the hold: the success
    // 1B 72 70 may come in pieces, or after stray bytes in a read of their
    // own. A reply that ends in its first bytes waits for the rest however
    // long the gap; the wait's timeout ends that.
    if (EndsInStartOf(m_op.reply, kWriteSuccessReply) && !HoldsFailureAnswer(m_op.reply)) {
        m_timers.StopHold();
    } else {
        m_timers.StartHold(m_timing.incompleteReplyPause);
    }
}

void CardSession::WriteFailed() {
    // The card goes onto the next card swiped, after a fresh wait, as the
    // memos show it now; a memo emptied meanwhile ends the write.
    m_panel.ShowWriteHint(texts::WriteFailed());
    m_op.reply.clear();
    m_timers.StopHold();
    // The device said so: that card is not written.
    if (const std::uint64_t card = std::exchange(m_op.card, 0);
        card != 0 && !Recorded(m_records.RecordNotWritten(card)))
        return;
    m_op.waitSeconds = 0;
    m_timers.RestartWait();
    Send(kResetCommand);
    if (std::optional<Refusal> unbuilt = BuildFrame(m_op)) {
        Stop(*unbuilt);
        return;
    }
    m_op.frameResent = true;
    if (!SendFrame()) return;
    m_panel.EnableButtons(true, false);
}

void CardSession::CardWritten() {
    const bool late = m_op.phase == Phase::Late;
    m_timers.StopHold();
    ++m_op.written;
    // A card counts for the file it came from: after a new browse the
    // track's count is the new file's.
    for (int track = 1; track <= 2; ++track) {
        if (m_op.roles[track - 1] == Role::DataFile && !m_op.finished[track - 1] &&
            m_op.fileGeneration[track - 1] == m_files[track - 1].generation)
            ++m_files[track - 1].writes;
    }
    // The log takes the card as the frame carried it.
    m_panel.LogCard(m_op.logEntries);
    const std::uint64_t card = std::exchange(m_op.card, 0);
    const Outcome recorded = card != 0 ? m_records.RecordWritten(card) : Outcome{};
    m_panel.Beep();
    m_panel.ShowWriteHint(late ? texts::WrittenLate() : texts::Written());
    m_op.reply.clear();
    EndWait();

    // A frame sent again after a reply judged a failure may still be armed
    // in the device when this success was that card's: a write that ends
    // here resets it, or the next swipe would write the card twice.
    bool mayHoldFrame = m_op.frameResent && !late;  // a late one's wait ended with a reset
    auto endWrite = [this, &mayHoldFrame](const std::optional<Refusal>& refusal) {
        if (mayHoldFrame && m_line.IsOpen()) Send(kResetCommand);
        if (refusal) {
            Stop(*refusal);
        } else {
            End();
        }
    };
    // The run's boxes are read at every success: a track unticked since
    // is written as typed from here on, and a run left with none ends with
    // this card, as a typed write does.
    for (int track = 1; track <= 2; ++track) {
        Role& role = m_op.roles[track - 1];
        if (role == Role::Consecutive && !m_panel.AutoIncrementTicked(track)) role = Role::Typed;
    }
    if (m_op.kind == Kind::ConsecutiveRun && m_op.roles[0] != Role::Consecutive &&
        m_op.roles[1] != Role::Consecutive)
        m_op.kind = Kind::TypedWrite;
    // Every track moves past the card before anything is said: a press
    // after a refusal must not write this card again.
    const std::optional<Refusal> fields = TakeRunFields();
    const std::optional<Refusal> refused = MovePastCard();
    if (!Recorded(recorded)) return;
    if (refused || (fields && !late)) {
        // A run whose fields lost their value ends whole, the device reset.
        if (!refused) mayHoldFrame = true;
        endWrite(refused ? refused : fields);
        return;
    }
    if (late || RunComplete()) {
        if (!late) ShowRunDone();
        endWrite(std::nullopt);
        return;
    }
    if (std::optional<Refusal> unbuilt = BuildFrame(m_op)) {
        endWrite(unbuilt);
        return;
    }
    m_timers.StartWait();
    m_op.frameResent = false;
    // Until the next frame leaves, a success is this card's
    // again, which writes no other card.
    m_op.prior = {true, true, 0, m_op.logEntries, {}};
    if (!SendFrame()) return;
    m_panel.EnableButtons(true, false);
}

std::optional<CardSession::Refusal> CardSession::MovePastCard() {
    std::optional<Refusal> first;
    for (int track = 1; track <= 2; ++track) {
        std::optional<Refusal> refused;
        switch (m_op.roles[track - 1]) {
            case Role::Consecutive:
                refused = StepTrackNumber(track);
                break;
            case Role::DataFile:
                if (!m_op.finished[track - 1] &&
                    m_op.fileGeneration[track - 1] == m_files[track - 1].generation)
                    refused = AdvanceFileTrack(track);
                break;
            case Role::Typed:
            case Role::None:
                break;
        }
        if (refused && !first) first = refused;
    }
    return first;
}

std::optional<CardSession::Refusal> CardSession::StepTrackNumber(int track) {
    const IncrementResult result =
        IncrementTrailingNumber(ToCp936(m_panel.TrackText(track)), m_op.steps[track - 1]);
    m_panel.SetTrackText(track, FromCp936(result.text));
    if (result.status == IncrementResult::Status::NoTrailingNumber)
        return Refusal{texts::NoTrailingNumber(), MemoOf(track)};
    return std::nullopt;
}

bool CardSession::RunComplete() const {
    switch (m_op.kind) {
        case Kind::ConsecutiveRun:
            return m_op.written >= m_op.runLength;
        case Kind::DataFileRun:
            // The files drive the run; it is over when every file track ended.
            for (int track = 1; track <= 2; ++track) {
                if (m_op.roles[track - 1] == Role::DataFile && !m_op.finished[track - 1])
                    return false;
            }
            return true;
        case Kind::TypedWrite:
        case Kind::Idle:
        case Kind::Reading:
        case Kind::Checking:
            break;
    }
    return true;
}

void CardSession::ShowRunDone() {
    if (m_op.kind == Kind::DataFileRun) return;  // each file track said so as it ended
    if (m_op.kind == Kind::ConsecutiveRun) {
        m_panel.ShowWriteHint(texts::RunDone(m_runCountText));
        m_panel.ShowStatus(texts::RunDoneStatus());
    }
    m_panel.EnableButtons(true, false);
}

}  // namespace kx518
