// Writing cards from data files: one record per line, one card per record,
// one file per track, until the file ends. The start record field follows
// the record the next card gets, so a run that stopped can go on at the
// first record not yet written.

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "device/Report.h"
#include "operations/CardSession.h"
#include "operations/CardTexts.h"

namespace kx518 {

namespace {

std::optional<QString> FirstUnencodableIn(const QString& text) {
    for (const char32_t codePoint : text.toUcs4()) {
        const QString character = QString::fromUcs4(&codePoint, 1);
        if (FromCp936(ToCp936(character)) != character) return character;
    }
    return std::nullopt;
}

// The line of the file's last record; 0 for a file without one.
int LastRecordLine(const QString& path) {
    DataFileReader reader;
    if (!reader.Open(path).ok()) return 0;
    while (!reader.AtEnd()) reader.ReadRecord();
    return reader.RecordLine();
}

}  // namespace

void CardSession::ShowRecord(int track, const QByteArray& record) {
    TrackFile& file = m_files[track - 1];
    file.line = file.reader.RecordLine();
    file.unencodable.reset();
    if (file.reader.Utf8()) {
        // A file saved as UTF-8 (it begins with the byte order mark) goes
        // onto cards in code page 936, like typed text.
        const QString text = QString::fromUtf8(record);
        file.unencodable = FirstUnencodableIn(text);
        file.record = ToCp936(text);
        m_panel.SetTrackText(track, text);
    } else {
        file.record = record;
        m_panel.SetTrackText(track, FromCp936(record));
    }
    file.shown = m_panel.TrackText(track);
    ShowStartRecord(track);
}

void CardSession::ShowStartRecord(int track) {
    TrackFile& file = m_files[track - 1];
    const int line = file.line > 0 ? file.line : 1;
    file.startRecord = QString::number(line);
    m_panel.ShowStartRecord(track, line, !file.path.isEmpty());
}

void CardSession::StartRecordEdited(int track, const QString& text) {
    // Kept as typed: the field shows it so, and a browse reads the number
    // from here, never back from the field.
    m_files[track - 1].startRecord = text;
}

std::optional<CardSession::Refusal> CardSession::TakeStartRecord(int track) {
    TrackFile& file = m_files[track - 1];
    if (file.startRecord == QString::number(file.line > 0 ? file.line : 1)) return std::nullopt;
    try {
        // 0 and 1 both mean the first line; the field takes ten digits, more
        // than a line number holds.
        bool ok = false;
        const qlonglong asked = file.startRecord.toLongLong(&ok, 10);
        const bool number = ok && asked >= 0 && asked <= std::numeric_limits<int>::max();
        const int line = number ? std::max(1, static_cast<int>(asked)) : 1;
        DataFileReader probe;
        if (!number || !probe.Open(file.path, line).ok() || probe.AtEnd())
            return Refusal{texts::StartRecordRange(track, LastRecordLine(file.path)), Field::None};
        if (const Outcome opened = file.reader.Open(file.path, line); !opened.ok()) {
            FileFailed(opened.failure());
            ForgetFile(track);
            return Refusal{texts::FileError(), Field::None};
        }
        if (file.reader.AtEnd())
            return Refusal{texts::StartRecordRange(track, LastRecordLine(file.path)), Field::None};
        file.record = QByteArray();
        ShowRecord(track, file.reader.ReadRecord());
        return std::nullopt;
    } catch (const FailureError& error) {
        FileFailed(error.failure());
    } catch (const std::exception& error) {
        FileFailed({QStringLiteral("read"), file.path, QString::fromLocal8Bit(error.what())});
    }
    ForgetFile(track);
    return Refusal{texts::FileError(), Field::None};
}

void CardSession::ForgetFile(int track) {
    // Back to "no file chosen": the next Write asks for a browse. The start
    // record field keeps the record the next card would have got.
    TrackFile& file = m_files[track - 1];
    file.reader.Close();
    file.path.clear();
    file.record = QByteArray();
    file.shown.clear();
    m_panel.ShowDataFile(track, QString());
    ShowStartRecord(track);
}

void CardSession::FileFailed(const Failure& failure) {
    Report(failure);
    m_panel.ShowStatus(texts::FileProblem(failure));
}

void CardSession::BrowseStarted(int track) {
    On({Event::Type::FileChanging, {}, track});
    TrackFile& file = m_files[track - 1];
    // The operator may have typed where to go on.
    bool ok = false;
    const int asked = file.startRecord.toInt(&ok, 10);
    file.askedLine = ok && asked > 1 ? asked : 1;
    file.line = file.askedLine;
    file.writes = 0;
    file.path.clear();
    ++file.generation;
    m_panel.ShowDataFile(track, QString());
    ShowStartRecord(track);
}

void CardSession::BrowseChosen(int track, const QString& path) {
    TrackFile& file = m_files[track - 1];
    // The same file again starts at the record the field names, so the
    // operator goes on where a run stopped; another file starts at its top.
    const int firstLine = path == file.lastPath ? file.askedLine : 1;
    auto refuse = [&](const Failure& failure) {
        ForgetFile(track);
        FileFailed(failure);
        m_panel.Inform(texts::FileError());
    };
    try {
        if (const Outcome opened = file.reader.Open(path, firstLine); !opened.ok()) {
            refuse(opened.failure());
            return;
        }
        file.lastPath = path;
        // A line past the file's records: the file is chosen from its top,
        // and the box names the lines there are, so the operator types one
        // of them.
        const bool pastEnd = firstLine > 1 && file.reader.AtEnd();
        if (pastEnd) {
            if (const Outcome opened = file.reader.Open(path, 1); !opened.ok()) {
                refuse(opened.failure());
                return;
            }
        }
        if (file.reader.AtEnd()) {
            file.line = 1;
            ShowStartRecord(track);
            m_panel.Inform(texts::EmptyFile());
            return;
        }
        file.path = path;
        file.writes = 0;
        ShowRecord(track, file.reader.ReadRecord());
        m_panel.ShowDataFile(track, path);
        if (pastEnd) m_panel.Inform(texts::StartRecordRange(track, LastRecordLine(path)));
    } catch (const FailureError& error) {
        refuse(error.failure());
    } catch (const std::exception& error) {
        refuse({QStringLiteral("read"), path, QString::fromLocal8Bit(error.what())});
    }
}

void CardSession::DataFileUnticked(int track) {
    On({Event::Type::FileChanging, {}, track});
    // A file left open by an abandoned run has no further use.
    TrackFile& file = m_files[track - 1];
    file.reader.Close();
    file.path.clear();
    ++file.generation;
    ShowStartRecord(track);
}

std::optional<CardSession::Refusal> CardSession::FileChanged(int track) {
    // A record read from a file that changed since the browse may be cut
    // short or spliced from two versions, and the records left need not be
    // those the operator chose: the run stops and the file must be chosen
    // again.
    DataFileReader& reader = m_files[track - 1].reader;
    if (!reader.IsOpen()) return std::nullopt;
    const Outcome same = reader.Unchanged();
    if (same.ok()) return std::nullopt;
    const QString path = reader.Path();
    Report(same.failure());
    ForgetFile(track);
    return Refusal{texts::FileChanged(path), Field::None};
}

std::optional<CardSession::Refusal> CardSession::AdvanceFileTrack(int track) {
    // Whether the file has ended is known only from a file that did not
    // change: a file cut short would end the run early with a success hint.
    TrackFile& file = m_files[track - 1];
    // The record just written is behind us, whatever happens next.
    ++file.line;
    ShowStartRecord(track);
    if (std::optional<Refusal> changed = FileChanged(track)) return changed;
    bool atEnd = false;
    QByteArray record;
    try {
        atEnd = file.reader.AtEnd();
        if (!atEnd) record = file.reader.ReadRecord();
    } catch (const FailureError& error) {
        // A file that cannot be read on has no next record to trust: the run
        // stops here and says so.
        ForgetFile(track);
        FileFailed(error.failure());
        return Refusal{texts::FileError(), Field::None};
    } catch (const std::exception& error) {
        const Failure failure{QStringLiteral("read"), file.path,
                              QString::fromLocal8Bit(error.what())};
        ForgetFile(track);
        FileFailed(failure);
        return Refusal{texts::FileError(), Field::None};
    }
    if (atEnd) {
        m_op.finished[track - 1] = true;
        m_panel.ShowWriteHint(texts::RunDone(file.writes));
        m_panel.ShowStatus(texts::FileDone(track));
        file.reader.Close();
        file.path.clear();
        file.record = QByteArray();
        file.line = 0;
        m_panel.FinishDataFileTrack(track);
        ShowStartRecord(track);
        return std::nullopt;
    }
    ShowRecord(track, record);
    return std::nullopt;
}

}  // namespace kx518
