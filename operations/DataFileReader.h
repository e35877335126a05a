#pragma once
// A card data file read record by record: one record per line (LF ends a
// line, a CR before it is dropped), Ctrl+Z ends the data, each record trimmed
// of bytes 0..32 at both ends. Streams through a small buffer, so files of any
// size open at once and are never read whole.

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace kx518 {

class DataFileReader {
public:
    // Records longer than this keep their first kMaxRecordBytes bytes and are
    // flagged; no frame can carry them anyway.
    static constexpr int kMaxRecordBytes = 4096;

    DataFileReader() = default;
    ~DataFileReader();
    DataFileReader(const DataFileReader&) = delete;
    DataFileReader& operator=(const DataFileReader&) = delete;

    // Closes any open file first. On failure returns false and sets *error to
    // the system's reason.
    bool Open(const QString& path, QString* error = nullptr);
    void Close();
    bool IsOpen() const;

    // True when no byte is left, or the next byte is Ctrl+Z.
    // Throws std::runtime_error on a read error.
    bool AtEnd();

    // The next record, trimmed. Call only when !AtEnd().
    // *tooLong is set when the line was cut at kMaxRecordBytes.
    // Throws std::runtime_error on a read error.
    QByteArray ReadRecord(bool* tooLong = nullptr);

private:
    std::FILE* m_file = nullptr;
    bool m_sawCtrlZ = false;
};

}  // namespace kx518
