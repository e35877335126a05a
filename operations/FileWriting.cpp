// Writing cards from data files: one record per line, one card per record,
// one file per track, until the file ends.

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/Protocol.h"

using namespace kx518;

namespace {

const QString kNoFileName = QStringLiteral("文件名");

}  // namespace

void TForm1::tk2filenameClick() {
    FileBoxClick(m_track1);
}
void TForm1::tk3filenameClick() {
    FileBoxClick(m_track2);
}
void TForm1::tk2SbClick() {
    BrowseClick(m_track1);
}
void TForm1::tk3SbClick() {
    BrowseClick(m_track2);
}

void TForm1::FileBoxClick(Track& track) {
    if (track.fileBox->isChecked()) {
        track.autoInc->setChecked(false);
        track.browse->setEnabled(true);
        track.memo->setEnabled(false);
        return;
    }
    track.browse->setEnabled(false);
    track.fileLabel->setText(kNoFileName);
    track.memo->setEnabled(true);
    track.fileLabel->hide();
    // A file left open by an abandoned run has no further use.
    track.file.Close();
}

void TForm1::ForgetFile(Track& track) {
    // Back to "no file chosen": the next Write asks for a browse.
    track.file.Close();
    track.record = QByteArray();
    track.recordShown.clear();
    track.fileLabel->hide();
    track.fileLabel->setText(kNoFileName);
}

void TForm1::BrowseClick(Track& track) {
    track.fileWrites = 0;
    track.fileLabel->hide();
    track.fileLabel->setText(kNoFileName);
    QFileDialog* dialog = OpenFileDialog(this->*track.openFile, track.openFileName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
    const QString path = dialog->selectedFiles().constFirst();
    try {
        QString reason;
        if (!track.file.Open(path, &reason)) throw std::runtime_error(reason.toStdString());
        if (track.file.AtEnd()) {
            ShowInformation(QStringLiteral("文件无内容，请重试!"));
            return;
        }
        track.record = track.file.ReadRecord();
        track.memo->setPlainText(FromCp936(track.record));
        track.recordShown = track.memo->toPlainText();
        track.fileLabel->setText(path);
        track.fileLabel->adjustSize();
        track.fileLabel->show();
    } catch (const std::exception& error) {
        // The operator's box keeps its words; the reason goes to standard
        // error, as for the port.
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path), error.what());
        ForgetFile(track);
        ShowInformation(QStringLiteral("文件读写错误，请重试!"));
    }
}

std::optional<TForm1::Refusal> TForm1::FileChanged(Track& track) {
    // A record read from a file that changed since the browse may be cut
    // short or spliced from two versions, and the records left need not be
    // those the operator chose: the run stops and the file must be chosen
    // again.
    QString why;
    if (!track.file.IsOpen() || track.file.Unchanged(&why)) return std::nullopt;
    const QString path = track.file.Path();
    std::fprintf(stderr, "data file %s: %s\n", qPrintable(path), qPrintable(why));
    ForgetFile(track);
    return Refusal{
        QStringLiteral("数据文件%1在写卡过程中被改动,请重新按浏览按钮选择文件名").arg(path),
        nullptr};
}

std::optional<TForm1::Refusal> TForm1::PrepareFileWriteFrame() {
    for (Track* track : {&m_track1, &m_track2}) {
        if (!track->fileBox->isChecked()) continue;
        if (track->fileLabel->text() == kNoFileName)
            return Refusal{QStringLiteral("没有选择文件名,请按浏览按钮选择文件名"), nullptr};
        if (std::optional<Refusal> changed = FileChanged(*track)) return changed;
    }
    const bool track1 = TK2CheckBox->isChecked();
    const bool track2 = TK3CheckBox->isChecked();
    if (!track1 && !track2) return std::nullopt;
    if ((track1 && TrackEmpty(m_track1)) || (track2 && TrackEmpty(m_track2)))
        return Refusal{QStringLiteral("文件中无内容,请重新按浏览按钮选择文件名"), nullptr};
    QByteArray frame;
    int mode = 0;
    if (std::optional<Refusal> refused = FrameForTicked(&frame, &mode)) return refused;
    m_op.WriteFrame = frame;
    m_op.WriteMode = mode;
    return std::nullopt;
}

bool TForm1::BuildFileWriteFrame() {
    return Build(&TForm1::PrepareFileWriteFrame);
}

bool TForm1::AdvanceFileTrack(Track& track) {
    // Whether the file has ended is known only from a file that did not
    // change: a file cut short would end the run early with a success hint.
    if (std::optional<Refusal> changed = FileChanged(track)) {
        StopRun(*changed);
        return false;
    }
    if (track.file.AtEnd()) {
        SetHint(st1, QStringLiteral("写卡提示信息:") + QString::number(track.fileWrites) +
                         QStringLiteral("次写成功,写卡完毕！"));
        MainStatusBar->SetPanelText(2,
                                    QStringLiteral("磁道%1读文件写卡成功完成").arg(track.number));
        track.fileBox->setChecked(false);
        track.checkBox->setChecked(false);
        track.file.Close();
        return false;
    }
    track.record = track.file.ReadRecord();
    track.memo->setPlainText(FromCp936(track.record));
    track.recordShown = track.memo->toPlainText();
    return true;
}

void TForm1::FileWriteFailed() {
    SetHint(st1, QStringLiteral("写卡提示信息:写卡错误，请重新刷卡！"));
    RetryWrite(&TForm1::PrepareFileWriteFrame);
}

void TForm1::HandleFileWriteReply(const QByteArray& chunk) {
    if (!TakeWriteChunk(chunk)) return;
    if (!DecodedContains(m_op.ReplyBuffer, kWriteSuccessMarker)) {
        if (!HoldPartialSuccess()) FileWriteFailed();
        return;
    }

    if (tk2filename->isChecked()) ++m_track1.fileWrites;
    if (tk3filename->isChecked()) ++m_track2.fileWrites;
    RecordWrittenCard();

    // The file drives the run. A consecutive track beside it steps up with
    // every card; the file tracks move on to their next record.
    for (Track* track : {&m_track1, &m_track2}) {
        if (track->checkBox->isChecked() && track->autoInc->isChecked() && !StepTrackNumber(*track))
            return;
    }
    bool anyRecordRead = false;
    for (Track* track : {&m_track1, &m_track2}) {
        if (!track->fileBox->isChecked()) continue;
        if (AdvanceFileTrack(*track)) {
            anyRecordRead = true;
        } else if (m_op.WriteMode == 0) {
            return;  // the run was stopped
        }
    }
    if (!anyRecordRead) return;
    StartTimer(*OpenTimer);
    SendNextFrame(&TForm1::PrepareFileWriteFrame);
}
