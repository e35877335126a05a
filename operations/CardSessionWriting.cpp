// Writing typed track data: one card per press (regular), or a numbered run
// whose trailing number steps up card by card (consecutive). The reply
// handling that both write handlers share lives here too.

#include <QList>

#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "operations/CardSession.h"
#include "operations/TrailingNumber.h"
#include "operations/WriteFrame.h"

namespace kx518 {

namespace {

const QString kNoStep = QStringLiteral("请输入连续写卡内容和增量数值");
const QString kNoData = QStringLiteral("请输入写卡内容");
const QString kFailureHint = QStringLiteral("写卡提示信息:写卡错误，请重新刷卡！");

Field MemoOf(int track) {
    return track == 1 ? Field::Track1Memo : Field::Track2Memo;
}
Field StepOf(int track) {
    return track == 1 ? Field::Track1Step : Field::Track2Step;
}

bool IsNumber(const QString& text) {
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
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

}  // namespace

void CardSession::WritePressed() {
    if (!m_line.IsOpen()) {
        m_panel.ShowStatus(QStringLiteral("请先选择端口打开......"));
        return;
    }
    ClearState();
    m_op.WriteSequence = 1;

    const bool consecutive = m_panel.AutoIncrementTicked(1) || m_panel.AutoIncrementTicked(2);
    m_panel.ShowWriteKind(DataFileBoxTicked() ? WriteKind::DataFile
                          : consecutive       ? WriteKind::Consecutive
                                              : WriteKind::Regular);

    // Both builders may have a say. When either refuses, nothing is sent: a
    // frame the other one built would put a card through after the operator
    // was told it cannot be written.
    std::optional<Refusal> refused;
    if ((m_panel.TrackTicked(1) && !m_panel.DataFileTicked(1)) ||
        (m_panel.TrackTicked(2) && !m_panel.DataFileTicked(2)))
        refused = PrepareWriteFrame();
    if (!refused && DataFileBoxTicked()) refused = PrepareFileWriteFrame();
    if (refused) {
        m_op.WriteFrame.clear();
        m_op.WriteMode = 0;
        Tell(*refused);
        return;
    }

    if (!m_op.WriteFrame.isEmpty()) {
        Send(m_op.WriteFrame);
        m_panel.ShowWriteHint(QStringLiteral("写卡提示：请在写卡灯亮后刷卡"));
        m_timers.StartWait();
    }
}

// --- Frames ---

bool CardSession::RecordShown(int track) const {
    // Once the memo holds other text (a read put card data there), that text
    // is what goes onto the card.
    const TrackFile& file = m_files[track - 1];
    return m_panel.DataFileTicked(track) && !file.record.isNull() &&
           m_panel.TrackText(track) == file.shown;
}

std::optional<CardSession::Refusal> CardSession::TrackBytes(int track, QByteArray* bytes) const {
    // A data-file record goes to the card byte for byte as it stands in the
    // file; the memo shows it decoded, which need not give the same bytes
    // back (bytes no code page maps, a NUL).
    if (RecordShown(track)) {
        *bytes = m_files[track - 1].record;
        return std::nullopt;
    }
    const QString text = m_panel.TrackText(track);
    if (const std::optional<QString> bad = FirstUnencodable(text)) {
        return Refusal{QStringLiteral("磁道%1数据中的字符“%2”无法写入磁卡,请修改写卡内容")
                           .arg(track)
                           .arg(*bad),
                       MemoOf(track)};
    }
    *bytes = ToCp936(text);
    return std::nullopt;
}

bool CardSession::TrackEmpty(int track) const {
    // A record is empty only when its bytes are: one the memo cannot show
    // (a lone lead byte) still goes onto a card.
    if (RecordShown(track)) return m_files[track - 1].record.isEmpty();
    return m_panel.TrackText(track).isEmpty();
}

std::optional<CardSession::Refusal> CardSession::FrameForTicked() {
    std::optional<QByteArray> data[2];
    int mode = 0;
    for (int track = 1; track <= 2; ++track) {
        if (!m_panel.TrackTicked(track)) continue;
        QByteArray bytes;
        if (std::optional<Refusal> refused = TrackBytes(track, &bytes)) return refused;
        data[track - 1] = bytes;
        mode += track;
    }
    const QByteArray frame = BuildTrackFrame(data[0], data[1]);
    // The device takes one command of at most kSendBufferSize bytes.
    if (PackHexBytes(frame).size() > kSendBufferSize)
        return Refusal{QStringLiteral("写卡数据太长,请检查磁道数据内容"), Field::None};
    m_op.WriteFrame = frame;
    m_op.WriteMode = mode;
    return std::nullopt;
}

std::optional<CardSession::Refusal> CardSession::PrepareWriteFrame() {
    const bool track1 = m_panel.TrackTicked(1);
    const bool track2 = m_panel.TrackTicked(2);
    if (!track1 && !track2) return std::nullopt;
    // A step that is not a number would end the run after its first card,
    // with the number not stepped on: the next press would write it again.
    for (int track = 1; track <= 2; ++track) {
        if (m_panel.TrackTicked(track) && m_panel.AutoIncrementTicked(track) &&
            !IsNumber(m_panel.StepText(track)))
            return Refusal{kNoStep, StepOf(track)};
    }
    // Likewise a run count that is no number: the run could not end.
    const bool consecutive =
        (track1 && m_panel.AutoIncrementTicked(1)) || (track2 && m_panel.AutoIncrementTicked(2));
    if (consecutive && !IsNumber(m_panel.RunCountText())) return Refusal{kNoStep, Field::RunCount};
    // With both tracks, the focus ends on the last empty memo.
    if (track1 && track2 && (TrackEmpty(1) || TrackEmpty(2)))
        return Refusal{kNoData, TrackEmpty(2) ? Field::Track2Memo : Field::Track1Memo};
    for (int track = 1; track <= 2; ++track) {
        if (m_panel.TrackTicked(track) && TrackEmpty(track)) return Refusal{kNoData, MemoOf(track)};
    }
    return FrameForTicked();
}

void CardSession::Tell(const Refusal& refusal) {
    m_panel.Notify(refusal.text, refusal.focus);
}

bool CardSession::Build(FramePreparer prepare) {
    const std::optional<Refusal> refused = (this->*prepare)();
    if (refused) Tell(*refused);
    return !refused;
}

bool CardSession::BuildWriteFrame() {
    if (!m_panel.TrackTicked(1) && !m_panel.TrackTicked(2)) return false;
    return Build(&CardSession::PrepareWriteFrame);
}

// --- Reply handling shared by both write handlers ---

bool CardSession::TakeWriteChunk(const QByteArray& chunk) {
    if (m_op.WaitSeconds >= kWaitTimeoutTicks) return false;
    m_panel.ApplyLogSizeRule();
    m_op.ReplyBuffer += chunk;
    return true;
}

void CardSession::HoldForTheRest() {
    // A reply without the success marker is judged only once the line has
    // been quiet for the incomplete-reply pause. The success reply 1B 72 70
    // may come in pieces, or after stray bytes in a read of their own: judged
    // at once, the card just written would count as failed, its data would go
    // onto the next card too, and the late success would then be taken for
    // that next card.
    m_timers.StartHold(m_timing.incompleteReplyPause);
}

void CardSession::ReplyHoldExpired() {
    if (m_timers.HoldRunning()) return;  // the next piece came and is held in turn
    // Nothing more came: the reply stands as it is, a failed write.
    if (m_replyBoxOpen || m_op.ReplyBuffer.isEmpty() || m_op.WriteMode <= 0) return;
    if (DataFileBoxTicked()) {
        FileWriteFailed();
    } else {
        WriteFailed();
    }
}

void CardSession::StopRun(const Refusal& refusal) {
    // The wait ends and nothing stays armed before the box opens: ticks would
    // otherwise poll the device while the operator reads it, and every answer
    // would build again and open another box inside this one.
    m_op.WriteMode = 0;
    m_op.WriteFrame.clear();
    m_op.ReplyBuffer.clear();
    m_timers.StopHold();
    EndWait();
    struct Closed {
        bool& open;
        ~Closed() { open = false; }
    } closed{m_replyBoxOpen};
    m_replyBoxOpen = true;
    Tell(refusal);
}

void CardSession::SendNextFrame(FramePreparer prepare) {
    // Should the builder refuse (a memo emptied during the wait, a changed
    // data file), nothing is sent: the previous card's frame would write
    // that card twice.
    if (const std::optional<Refusal> refused = (this->*prepare)()) {
        StopRun(*refused);
        return;
    }
    Send(m_op.WriteFrame);
}

void CardSession::RetryWrite(FramePreparer prepare) {
    // The same data go onto the next card swiped, after a fresh wait.
    m_op.ReplyBuffer.clear();
    m_timers.StopHold();
    m_op.WaitSeconds = 0;
    m_timers.RestartWait();
    Send(kResetCommand);
    SendNextFrame(prepare);
}

void CardSession::WriteFailed() {
    m_panel.ShowWriteHint(kFailureHint);
    RetryWrite(&CardSession::PrepareWriteFrame);
    m_panel.EnableButtons(true, false);
}

void CardSession::LogWrittenCard() {
    // The memos still hold the data of the card just written.
    for (int track = 1; track <= 2; ++track) {
        if (m_panel.TrackTicked(track))
            m_panel.AddLogEntry(QStringLiteral("磁道%1卡号:").arg(track) +
                                m_panel.TrackText(track));
    }
}

void CardSession::RecordWrittenCard() {
    m_timers.StopHold();
    ++m_op.WriteSequence;
    LogWrittenCard();
    m_panel.Beep();
    m_panel.ShowWriteHint(QStringLiteral("写卡提示信息：写卡成功，请新写下一张卡"));
    m_op.ReplyBuffer.clear();
    EndWait();
}

bool CardSession::StepTrackNumber(int track) {
    bool ok = false;
    const int step = m_panel.StepText(track).toInt(&ok, 10);
    if (!ok) {
        // The card is logged; without a step its number cannot move on, and
        // the operator must know before the next card gets the same number.
        StopRun(Refusal{kNoStep, StepOf(track)});
        return false;
    }
    const IncrementResult result = IncrementTrailingNumber(ToCp936(m_panel.TrackText(track)), step);
    m_panel.SetTrackText(track, FromCp936(result.text));
    if (result.status == IncrementResult::Status::NoTrailingNumber) {
        StopRun(Refusal{QStringLiteral("字符末尾没有检测到数字，请重新输入"), MemoOf(track)});
        return false;
    }
    return true;
}

void CardSession::HandleWriteReply(const QByteArray& chunk) {
    if (!TakeWriteChunk(chunk)) return;
    if (!DecodedContains(m_op.ReplyBuffer, kWriteSuccessMarker)) {
        HoldForTheRest();
        return;
    }

    RecordWrittenCard();
    for (int track = 1; track <= 2; ++track) {
        if (m_panel.AutoIncrementTicked(track) && !StepTrackNumber(track)) return;
    }
    if (!m_panel.AutoIncrementTicked(1) && !m_panel.AutoIncrementTicked(2)) {
        m_panel.EnableButtons(true, false);
        return;
    }
    bool counted = false;
    const int runLength = m_panel.RunCountText().toInt(&counted, 10);
    if (!counted) {
        // Emptied during the wait: the card is logged and its number stepped
        // on; the run stops here and says so, with nothing left armed.
        StopRun(Refusal{kNoStep, Field::RunCount});
        return;
    }
    if (runLength < m_op.WriteSequence) {
        m_panel.ShowWriteHint(QStringLiteral("写卡提示信息:") + m_panel.RunCountText() +
                              QStringLiteral("次写成功,写卡完毕！"));
        m_panel.EnableButtons(true, false);
        EndWait();
        m_panel.ShowStatus(QStringLiteral("写卡成功,显示的数据为下一张卡的数据"));
        return;
    }
    m_timers.StartWait();
    SendNextFrame(&CardSession::PrepareWriteFrame);
    m_panel.EnableButtons(true, false);
}

}  // namespace kx518
