// Writing typed track data: one card per press (regular), or a numbered run
// whose trailing number steps up card by card (consecutive).

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "device/SerialLink.h"
#include "operations/StrToInt.h"
#include "operations/Timing.h"
#include "operations/TrailingNumber.h"
#include "operations/WriteFrame.h"

using namespace kx518;

namespace {

void SetModeIndicator(QLabel* panel, const QString& caption, const QColor& background) {
    panel->setText(caption);
    QPalette colors = panel->palette();
    colors.setColor(QPalette::Window, background);
    panel->setPalette(colors);
}

}  // namespace

void TForm1::BitBtn3Click() {
    if (!ComPort1->IsOpen()) {
        MainStatusBar->SetPanelText(2, QStringLiteral("请先选择端口打开......"));
        return;
    }
    m_op.WriteFrame.clear();
    m_op.ReplyBuffer.clear();
    m_replyHold->stop();
    m_op.ReadCommand.clear();
    m_op.ReadMode = 0;
    m_op.WriteMode = 0;
    m_op.WaitSeconds = 0;
    m_op.WriteSequence = 1;

    if (TK2AutoIncCheckBox->isChecked() || TK3AutoIncCheckBox->isChecked())
        SetModeIndicator(WriteModePanel, QStringLiteral("连续写"), QColor(255, 0, 0));
    else
        SetModeIndicator(WriteModePanel, QStringLiteral("常规写"), QColor(0, 0, 255));
    if (DataFileBoxTicked())
        SetModeIndicator(WriteModePanel, QStringLiteral("文件写"), QColor(0, 255, 0));

    if ((TK2CheckBox->isChecked() && !tk2filename->isChecked()) ||
        (TK3CheckBox->isChecked() && !tk3filename->isChecked()))
        BuildWriteFrame();
    if (DataFileBoxTicked()) BuildFileWriteFrame();

    if (!m_op.WriteFrame.isEmpty()) {
        SendCommand(m_op.WriteFrame);
        SetHint(st1, QStringLiteral("写卡提示：请在写卡灯亮后刷卡"));
        StartTimer(*OpenTimer);
    }
}

namespace {

const QString kNoStep = QStringLiteral("请输入连续写卡内容和增量数值");
const QString kNoData = QStringLiteral("请输入写卡内容");
const QString kFailureHint = QStringLiteral("写卡提示信息:写卡错误，请重新刷卡！");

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

std::optional<TForm1::Refusal> TForm1::TrackBytes(const Track& track, QByteArray* bytes) const {
    // A data-file record goes to the card byte for byte as it stands in the
    // file; the memo shows it decoded, which need not give the same bytes
    // back (bytes no code page maps, a CR that the memo makes a line break).
    // Once the memo holds other text (a read put card data there), that text
    // is written.
    const QString text = track.memo->toPlainText();
    if (track.fileBox->isChecked() && !track.record.isNull() && text == track.recordShown) {
        *bytes = track.record;
        return std::nullopt;
    }
    if (const std::optional<QString> bad = FirstUnencodable(text)) {
        return Refusal{QStringLiteral("磁道%1数据中的字符“%2”无法写入磁卡,请修改写卡内容")
                           .arg(track.number)
                           .arg(*bad),
                       track.memo};
    }
    *bytes = ToCp936(text);
    return std::nullopt;
}

bool TForm1::TrackEmpty(const Track& track) const {
    // A record is empty only when its bytes are: one the memo cannot show
    // (a lone lead byte) still goes onto a card.
    const QString text = track.memo->toPlainText();
    if (track.fileBox->isChecked() && !track.record.isNull() && text == track.recordShown)
        return track.record.isEmpty();
    return text.isEmpty();
}

std::optional<TForm1::Refusal> TForm1::FrameForTicked(QByteArray* frame, int* mode) const {
    std::optional<QByteArray> data[2];
    const Track* tracks[2] = {&m_track1, &m_track2};
    *mode = 0;
    for (int i = 0; i < 2; ++i) {
        if (!tracks[i]->checkBox->isChecked()) continue;
        QByteArray bytes;
        if (std::optional<Refusal> refused = TrackBytes(*tracks[i], &bytes)) return refused;
        data[i] = bytes;
        *mode += tracks[i]->number;
    }
    const QByteArray built = BuildTrackFrame(data[0], data[1]);
    // The device takes one command of at most kSendBufferSize bytes.
    if (PackHexBytes(built).size() > kSendBufferSize)
        return Refusal{QStringLiteral("写卡数据太长,请检查磁道数据内容"), nullptr};
    *frame = built;
    return std::nullopt;
}

std::optional<TForm1::Refusal> TForm1::PrepareWriteFrame() {
    const bool track1 = TK2CheckBox->isChecked();
    const bool track2 = TK3CheckBox->isChecked();
    if (!track1 && !track2) return std::nullopt;
    // A step that is not a number would end the run after its first card,
    // with the number not stepped on: the next press would write it again.
    for (const Track* track : {&m_track1, &m_track2}) {
        if (track->checkBox->isChecked() && track->autoInc->isChecked() &&
            !IsNumber(track->stepEdit->text()))
            return Refusal{kNoStep, track->stepEdit};
    }
    if (track1 && track2 && (TrackEmpty(m_track1) || TrackEmpty(m_track2)))
        return Refusal{kNoData, TrackEmpty(m_track2) ? Track3Memo : Track2Memo};
    for (const Track* track : {&m_track1, &m_track2}) {
        if (track->checkBox->isChecked() && TrackEmpty(*track))
            return Refusal{kNoData, track->memo};
    }
    QByteArray frame;
    int mode = 0;
    if (std::optional<Refusal> refused = FrameForTicked(&frame, &mode)) return refused;
    m_op.WriteFrame = frame;
    m_op.WriteMode = mode;
    return std::nullopt;
}

void TForm1::ShowRefusal(const Refusal& refusal) {
    ShowMessage(refusal.text);
    if (refusal.focus != nullptr) refusal.focus->setFocus();
}

bool TForm1::Build(FramePreparer prepare) {
    const std::optional<Refusal> refused = (this->*prepare)();
    if (refused) ShowRefusal(*refused);
    return !refused;
}

bool TForm1::BuildWriteFrame() {
    if (!TK2CheckBox->isChecked() && !TK3CheckBox->isChecked()) return false;
    return Build(&TForm1::PrepareWriteFrame);
}

QString TForm1::IncrementTrailingNumber(const QString& text, int step) {
    const IncrementResult result = kx518::IncrementTrailingNumber(ToCp936(text), step);
    if (result.status == IncrementResult::Status::NoTrailingNumber)
        ShowMessage(QStringLiteral("字符末尾没有检测到数字，请重新输入"));
    return FromCp936(result.text);
}

bool TForm1::TakeWriteChunk(const QByteArray& chunk) {
    if (m_op.WaitSeconds >= kWaitTimeoutTicks) return false;
    ApplyLogSizeRule();
    m_op.ReplyBuffer += chunk;
    return true;
}

bool TForm1::HoldPartialSuccess() {
    // The success reply 1B 72 70 may come in pieces. A buffer that ends in
    // its first bytes is kept for the rest: judged at once, the card just
    // written would count as failed and its data would go onto the next
    // card too.
    const QByteArray& reply = m_op.ReplyBuffer;
    const qsizetype size = reply.size();
    const bool partial =
        size % 2 == 0 && size >= 2 && (reply.endsWith("1B") || reply.endsWith("72"));
    if (!partial) return false;
    m_replyHold->start(ProtocolTiming().incompleteReplyPause);
    return true;
}

void TForm1::OnReplyHoldExpired() {
    // Pieces that have arrived but wait in the event queue or on the line
    // are taken in first: a busy moment is not a reply cut short.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (m_replyHold->isActive()) return;  // the next piece came and is held in turn
    if (ComPort1->InputPending()) {
        m_replyHold->start(ProtocolTiming().incompleteReplyPause);
        return;
    }
    // Nothing more came: the reply stands as it is, a failed write.
    if (m_replyBoxOpen || m_op.ReplyBuffer.isEmpty() || m_op.WriteMode <= 0) return;
    if (DataFileBoxTicked())
        FileWriteFailed();
    else
        WriteFailed();
}

void TForm1::StopRun(const Refusal& refusal) {
    // The wait ends and nothing stays armed before the box opens: ticks would
    // otherwise poll the device while the operator reads it, and every answer
    // would build again and open another box inside this one.
    m_op.WriteMode = 0;
    m_op.WriteFrame.clear();
    m_op.ReplyBuffer.clear();
    m_replyHold->stop();
    EndWait();
    m_replyBoxOpen = true;
    struct Reopen {
        bool& open;
        ~Reopen() { open = false; }
    } reopen{m_replyBoxOpen};
    ShowRefusal(refusal);
}

void TForm1::SendNextFrame(FramePreparer prepare) {
    // Should the builder refuse (a memo emptied during the wait, an empty
    // record, a changed data file), nothing is sent: the previous card's
    // frame would write that card twice.
    if (const std::optional<Refusal> refused = (this->*prepare)()) {
        StopRun(*refused);
        return;
    }
    SendCommand(m_op.WriteFrame);
}

void TForm1::RetryWrite(FramePreparer prepare) {
    // The same data go onto the next card swiped, after a fresh wait.
    m_op.ReplyBuffer.clear();
    m_replyHold->stop();
    m_op.WaitSeconds = 0;
    RestartTimer(*OpenTimer);
    SendCommand(kResetCommand);
    SendNextFrame(prepare);
}

void TForm1::WriteFailed() {
    SetHint(st1, kFailureHint);
    RetryWrite(&TForm1::PrepareWriteFrame);
    BitBtn1->setEnabled(true);
}

void TForm1::RecordWrittenCard() {
    m_replyHold->stop();
    ++m_op.WriteSequence;
    AddCardEntry();
    QApplication::beep();
    SetHint(st1, QStringLiteral("写卡提示信息：写卡成功，请新写下一张卡"));
    m_op.ReplyBuffer.clear();
    EndWait();
}

bool TForm1::StepTrackNumber(Track& track) {
    bool ok = false;
    const int step = track.stepEdit->text().toInt(&ok, 10);
    if (!ok) {
        // The card is logged; without a step its number cannot move on, and
        // the operator must know before the next card gets the same number.
        StopRun(Refusal{kNoStep, track.stepEdit});
        return false;
    }
    const IncrementResult result =
        kx518::IncrementTrailingNumber(ToCp936(track.memo->toPlainText()), step);
    track.memo->setPlainText(FromCp936(result.text));
    if (result.status == IncrementResult::Status::NoTrailingNumber) {
        StopRun(Refusal{QStringLiteral("字符末尾没有检测到数字，请重新输入"), track.memo});
        return false;
    }
    return true;
}

void TForm1::HandleWriteReply(const QByteArray& chunk) {
    if (!TakeWriteChunk(chunk)) return;
    if (!DecodedContains(m_op.ReplyBuffer, kWriteSuccessMarker)) {
        if (!HoldPartialSuccess()) WriteFailed();
        return;
    }

    RecordWrittenCard();
    for (Track* track : {&m_track1, &m_track2}) {
        if (track->autoInc->isChecked() && !StepTrackNumber(*track)) return;
    }
    if (!TK2AutoIncCheckBox->isChecked() && !TK3AutoIncCheckBox->isChecked()) {
        BitBtn1->setEnabled(true);
        return;
    }
    const int runLength = StrToInt(WriteCountEdit->text());
    if (runLength < m_op.WriteSequence) {
        SetHint(st1, QStringLiteral("写卡提示信息:") + WriteCountEdit->text() +
                         QStringLiteral("次写成功,写卡完毕！"));
        BitBtn1->setEnabled(true);
        EndWait();
        MainStatusBar->SetPanelText(2, QStringLiteral("写卡成功,显示的数据为下一张卡的数据"));
        return;
    }
    StartTimer(*OpenTimer);
    SendNextFrame(&TForm1::PrepareWriteFrame);
    BitBtn1->setEnabled(true);
}
