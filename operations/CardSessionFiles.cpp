// Writing cards from data files: one record per line, one card per record,
// one file per track, until the file ends.

#include <stdexcept>

#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "device/Report.h"
#include "operations/CardSession.h"

namespace kx518 {

void CardSession::ShowRecord(int track, const QByteArray& record) {
    TrackFile& file = m_files[track - 1];
    file.record = record;
    m_panel.SetTrackText(track, FromCp936(record));
    file.shown = m_panel.TrackText(track);
}

void CardSession::ForgetFile(int track) {
    // Back to "no file chosen": the next Write asks for a browse.
    TrackFile& file = m_files[track - 1];
    file.reader.Close();
    file.path.clear();
    file.record = QByteArray();
    file.shown.clear();
    m_panel.ShowDataFile(track, QString());
}

void CardSession::BrowseStarted(int track) {
    m_files[track - 1].writes = 0;
    m_files[track - 1].path.clear();
    m_panel.ShowDataFile(track, QString());
}

void CardSession::BrowseChosen(int track, const QString& path) {
    TrackFile& file = m_files[track - 1];
    try {
        QString reason;
        if (!file.reader.Open(path, &reason)) throw std::runtime_error(reason.toStdString());
        if (file.reader.AtEnd()) {
            m_panel.Inform(QStringLiteral("文件无内容，请重试!"));
            return;
        }
        ShowRecord(track, file.reader.ReadRecord());
        file.path = path;
        m_panel.ShowDataFile(track, path);
    } catch (const std::exception& error) {
        // The operator's box keeps its words; the reason goes to standard
        // error, as for the port.
        ReportOnStderr(
            QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(error.what())));
        ForgetFile(track);
        m_panel.Inform(QStringLiteral("文件读写错误，请重试!"));
    }
}

void CardSession::DataFileUnticked(int track) {
    // A file left open by an abandoned run has no further use.
    TrackFile& file = m_files[track - 1];
    file.reader.Close();
    file.path.clear();
}

std::optional<CardSession::Refusal> CardSession::FileChanged(int track) {
    // A record read from a file that changed since the browse may be cut
    // short or spliced from two versions, and the records left need not be
    // those the operator chose: the run stops and the file must be chosen
    // again.
    DataFileReader& reader = m_files[track - 1].reader;
    QString why;
    if (!reader.IsOpen() || reader.Unchanged(&why)) return std::nullopt;
    const QString path = reader.Path();
    ReportOnStderr(QStringLiteral("cannot use %1: %2").arg(path, why));
    ForgetFile(track);
    return Refusal{
        QStringLiteral("数据文件%1在写卡过程中被改动,请重新按浏览按钮选择文件名").arg(path),
        Field::None};
}

std::optional<CardSession::Refusal> CardSession::PrepareFileWriteFrame() {
    for (int track = 1; track <= 2; ++track) {
        if (!m_panel.DataFileTicked(track)) continue;
        if (m_files[track - 1].path.isEmpty())
            return Refusal{QStringLiteral("没有选择文件名,请按浏览按钮选择文件名"), Field::None};
        if (std::optional<Refusal> changed = FileChanged(track)) return changed;
    }
    const bool track1 = m_panel.TrackTicked(1);
    const bool track2 = m_panel.TrackTicked(2);
    if (!track1 && !track2) return std::nullopt;
    if ((track1 && TrackEmpty(1)) || (track2 && TrackEmpty(2)))
        return Refusal{QStringLiteral("文件中无内容,请重新按浏览按钮选择文件名"), Field::None};
    return FrameForTicked();
}

bool CardSession::BuildFileWriteFrame() {
    return Build(&CardSession::PrepareFileWriteFrame);
}

bool CardSession::AdvanceFileTrack(int track) {
    // Whether the file has ended is known only from a file that did not
    // change: a file cut short would end the run early with a success hint.
    if (std::optional<Refusal> changed = FileChanged(track)) {
        StopRun(*changed);
        return false;
    }
    TrackFile& file = m_files[track - 1];
    bool atEnd = false;
    QByteArray record;
    try {
        atEnd = file.reader.AtEnd();
        if (!atEnd) record = file.reader.ReadRecord();
    } catch (const std::exception& error) {
        // A file that cannot be read on has no next record to trust: the run
        // stops here and says so, rather than halting without a word.
        ReportOnStderr(QStringLiteral("cannot read %1: %2")
                           .arg(file.path, QString::fromLocal8Bit(error.what())));
        ForgetFile(track);
        StopRun(Refusal{QStringLiteral("文件读写错误，请重试!"), Field::None});
        return false;
    }
    if (atEnd) {
        m_panel.ShowWriteHint(QStringLiteral("写卡提示信息:") + QString::number(file.writes) +
                              QStringLiteral("次写成功,写卡完毕！"));
        m_panel.ShowStatus(QStringLiteral("磁道%1读文件写卡成功完成").arg(track));
        m_panel.FinishDataFileTrack(track);
        file.reader.Close();
        return false;
    }
    ShowRecord(track, record);
    return true;
}

void CardSession::FileWriteFailed() {
    m_panel.ShowWriteHint(QStringLiteral("写卡提示信息:写卡错误，请重新刷卡！"));
    RetryWrite(&CardSession::PrepareFileWriteFrame);
}

void CardSession::HandleFileWriteReply(const QByteArray& chunk) {
    if (!TakeWriteChunk(chunk)) return;
    if (!DecodedContains(m_op.ReplyBuffer, kWriteSuccessMarker)) {
        HoldForTheRest();
        return;
    }

    for (int track = 1; track <= 2; ++track) {
        if (m_panel.DataFileTicked(track)) ++m_files[track - 1].writes;
    }
    RecordWrittenCard();

    // The file drives the run. A consecutive track beside it steps up with
    // every card; the file tracks move on to their next record.
    for (int track = 1; track <= 2; ++track) {
        if (m_panel.TrackTicked(track) && m_panel.AutoIncrementTicked(track) &&
            !StepTrackNumber(track))
            return;
    }
    bool anyRecordRead = false;
    for (int track = 1; track <= 2; ++track) {
        if (!m_panel.DataFileTicked(track)) continue;
        if (AdvanceFileTrack(track)) {
            anyRecordRead = true;
        } else if (m_op.WriteMode == 0) {
            return;  // the run was stopped
        }
    }
    if (!anyRecordRead) return;
    m_timers.StartWait();
    SendNextFrame(&CardSession::PrepareFileWriteFrame);
}

}  // namespace kx518
