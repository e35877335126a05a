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

bool TForm1::FrameFitsSendBuffer(const QByteArray& frame) {
    if (PackHexBytes(frame).size() <= kSendBufferSize) return true;
    ShowMessage(QStringLiteral("写卡数据太长,请检查磁道数据内容"));
    return false;
}

QByteArray TForm1::TrackBytes(const Track& track) const {
    // A data-file record goes to the card byte for byte as it stands in the
    // file; the memo shows it decoded, which need not give the same bytes
    // back (bytes no code page maps, a CR that the memo makes a line break).
    // Once the memo holds other text (a read put card data there), that text
    // is written.
    const QString text = track.memo->toPlainText();
    if (track.fileBox->isChecked() && !track.record.isNull() && text == track.recordShown)
        return track.record;
    return ToCp936(text);
}

QByteArray TForm1::FrameForTicked(int* mode) const {
    const bool track1 = TK2CheckBox->isChecked();
    const bool track2 = TK3CheckBox->isChecked();
    *mode = (track1 ? 1 : 0) + (track2 ? 2 : 0);
    return BuildTrackFrame(track1 ? std::optional(TrackBytes(m_track1)) : std::nullopt,
                           track2 ? std::optional(TrackBytes(m_track2)) : std::nullopt);
}

bool TForm1::BuildWriteFrame() {
    const bool track1 = TK2CheckBox->isChecked();
    const bool track2 = TK3CheckBox->isChecked();
    const QString refusedInput = QStringLiteral("请输入连续写卡内容和增量数值");
    const QString noData = QStringLiteral("请输入写卡内容");
    if (track1 && !track2) {
        if (TK2AutoIncCheckBox->isChecked() && TK2StepEdit->text().isEmpty()) {
            ShowMessage(refusedInput);
            TK2StepEdit->setFocus();
            return false;
        }
        if (Track2Memo->toPlainText().isEmpty()) {
            ShowMessage(noData);
            Track2Memo->setFocus();
            return false;
        }
    } else if (!track1 && track2) {
        if (TK3AutoIncCheckBox->isChecked() && TK3StepEdit->text().isEmpty()) {
            ShowMessage(refusedInput);
            TK3StepEdit->setFocus();
            return false;
        }
        if (Track3Memo->toPlainText().isEmpty()) {
            ShowMessage(noData);
            Track3Memo->setFocus();
            return false;
        }
    } else if (track1 && track2) {
        if (TK2AutoIncCheckBox->isChecked() && TK2StepEdit->text().isEmpty()) {
            ShowMessage(refusedInput);
            TK2StepEdit->setFocus();
            return false;
        }
        if (TK3AutoIncCheckBox->isChecked() && TK3StepEdit->text().isEmpty()) {
            ShowMessage(refusedInput);
            TK3StepEdit->setFocus();
            return false;
        }
        if (Track2Memo->toPlainText().isEmpty() || Track3Memo->toPlainText().isEmpty()) {
            ShowMessage(noData);
            if (Track2Memo->toPlainText().isEmpty()) Track2Memo->setFocus();
            if (Track3Memo->toPlainText().isEmpty()) Track3Memo->setFocus();
            return false;
        }
    } else {
        return false;
    }
    int mode = 0;
    const QByteArray frame = FrameForTicked(&mode);
    if (!FrameFitsSendBuffer(frame)) return false;
    m_op.WriteFrame = frame;
    m_op.WriteMode = mode;
    return true;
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

void TForm1::SendNextFrame(bool (TForm1::*build)()) {
    // Should the builder refuse (a memo emptied during the wait, an increment
    // that failed, an empty record), send nothing rather than the previous
    // card's frame, which would write that card twice, and end the wait.
    if ((this->*build)()) {
        SendCommand(m_op.WriteFrame);
    } else {
        EndWait();
    }
}

void TForm1::RetryWrite(bool (TForm1::*build)()) {
    // The same data go onto the next card swiped, after a fresh wait.
    m_op.ReplyBuffer.clear();
    m_op.WaitSeconds = 0;
    RestartTimer(*OpenTimer);
    SendCommand(kResetCommand);
    SendNextFrame(build);
}

void TForm1::RecordWrittenCard() {
    ++m_op.WriteSequence;
    AddCardEntry();
    QApplication::beep();
    SetHint(st1, QStringLiteral("写卡提示信息：写卡成功，请新写下一张卡"));
    m_op.ReplyBuffer.clear();
    EndWait();
}

void TForm1::StepTrackNumber(Track& track) {
    const int step = StrToInt(track.stepEdit->text());
    track.memo->setPlainText(IncrementTrailingNumber(track.memo->toPlainText(), step));
}

void TForm1::HandleWriteReply(const QByteArray& chunk) {
    if (!TakeWriteChunk(chunk)) return;
    if (!DecodedContains(m_op.ReplyBuffer, kWriteSuccessMarker)) {
        SetHint(st1, QStringLiteral("写卡提示信息:写卡错误，请重新刷卡！"));
        RetryWrite(&TForm1::BuildWriteFrame);
        BitBtn1->setEnabled(true);
        return;
    }

    RecordWrittenCard();
    for (Track* track : {&m_track1, &m_track2}) {
        if (track->autoInc->isChecked()) StepTrackNumber(*track);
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
    SendNextFrame(&TForm1::BuildWriteFrame);
    BitBtn1->setEnabled(true);
}
