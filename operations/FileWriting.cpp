// Writing cards from data files: one record per line, one card per record,
// one file per track, until the file ends.

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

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
    } catch (const std::exception&) {
        track.fileLabel->hide();
        track.fileLabel->setText(kNoFileName);
        ShowInformation(QStringLiteral("文件读写错误，请重试!"));
    }
}

bool TForm1::BuildFileWriteFrame() {
    const QString noFile = QStringLiteral("没有选择文件名,请按浏览按钮选择文件名");
    for (const Track* track : {&m_track1, &m_track2}) {
        if (track->fileBox->isChecked() && track->fileLabel->text() == kNoFileName) {
            ShowMessage(noFile);
            return false;
        }
    }
    const bool track1 = TK2CheckBox->isChecked();
    const bool track2 = TK3CheckBox->isChecked();
    if (!track1 && !track2) return false;
    if ((track1 && Track2Memo->toPlainText().isEmpty()) ||
        (track2 && Track3Memo->toPlainText().isEmpty())) {
        ShowMessage(QStringLiteral("文件中无内容,请重新按浏览按钮选择文件名"));
        return false;
    }
    int mode = 0;
    const QByteArray frame = FrameForTicked(&mode);
    if (!FrameFitsSendBuffer(frame)) return false;
    m_op.WriteFrame = frame;
    m_op.WriteMode = mode;
    return true;
}

bool TForm1::AdvanceFileTrack(Track& track) {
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

void TForm1::HandleFileWriteReply(const QByteArray& chunk) {
    if (!TakeWriteChunk(chunk)) return;
    if (!DecodedContains(m_op.ReplyBuffer, kWriteSuccessMarker)) {
        RetryWrite(&TForm1::BuildFileWriteFrame);
        return;
    }

    if (tk2filename->isChecked()) ++m_track1.fileWrites;
    if (tk3filename->isChecked()) ++m_track2.fileWrites;
    RecordWrittenCard();

    // The file drives the run. A consecutive track beside it steps up with
    // every card; the file tracks move on to their next record.
    for (Track* track : {&m_track1, &m_track2}) {
        if (track->checkBox->isChecked() && track->autoInc->isChecked()) StepTrackNumber(*track);
    }
    bool anyRecordRead = false;
    for (Track* track : {&m_track1, &m_track2}) {
        if (track->fileBox->isChecked() && AdvanceFileTrack(*track)) anyRecordRead = true;
    }
    if (!anyRecordRead) return;
    StartTimer(*OpenTimer);
    SendNextFrame(&TForm1::BuildFileWriteFrame);
}
