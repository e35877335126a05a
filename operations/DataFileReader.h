#pragma once
// A card data file read record by record, one card per record. The file is
// taken as bytes (code page 936 text is never decoded here):
// - LF, CR LF and a lone CR each end a line; CR LF is one line end.
// - A Ctrl+Z byte (0x1A) ends the data; nothing after it is read.
// - A record is its line with all bytes 0..32 removed from both ends. A line
//   left with no bytes is no card and is skipped wherever it stands.
// - A record longer than kMaxRecordBytes keeps its first kMaxRecordBytes
//   bytes (trimmed again) and is flagged; the rest of its line is skipped.
// - A UTF-8 byte order mark (EF BB BF) at the very start is no part of the
//   first line; Utf8() tells that it was there. Records stay bytes either way.
// - Every record carries the number of the line it stands on, counted by the
//   line ends above, blank and skipped lines included, so records of two
//   files can be paired by line and a bad one named to the operator. A
//   reading can start at a given line; the lines before it are counted and
//   passed over, still block by block.
// The file is read in blocks, so a file of any size, even one long line,
// opens at once and is never held whole. Only regular files are accepted:
// a FIFO, device, socket or folder is refused without waiting on it.
//
// The reader reads ahead, so bytes it hands out may come from a version of
// the file that has since been changed on disk: ask Unchanged() before a
// record goes to a card.

#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/Failure.h"

namespace kx518 {

class DataFileReader {
  public:
    // Records longer than this keep their first kMaxRecordBytes bytes and are
    // flagged; no frame can carry them anyway.
    static constexpr int kMaxRecordBytes = 4096;
    // Bytes asked of the system per read.
    static constexpr int kDefaultBlockBytes = 64 * 1024;

    // blockBytes (at least 1) is the size of each read from the file.
    explicit DataFileReader(int blockBytes = kDefaultBlockBytes);
    ~DataFileReader();
    DataFileReader(const DataFileReader&) = delete;
    DataFileReader& operator=(const DataFileReader&) = delete;

    // Closes any open file first. Fails with the reason (the system's, or
    // "not a regular file"). Records on lines before firstLine (1-based;
    // anything lower counts as 1) are passed over. The file's first bytes
    // are read here to look for a byte order mark; a read error doing so is
    // thrown by the first AtEnd or ReadRecord, like any other.
    Outcome Open(const QString& path, int firstLine = 1);
    void Close();
    bool IsOpen() const;
    // The path given to the last successful Open; empty when none is open.
    QString Path() const;

    // True when no non-empty record is left before the end or a Ctrl+Z.
    // Reads ahead up to the next non-empty record.
    // Throws FailureError on a read error, and again on every later call: a
    // record broken by the error is never handed out.
    bool AtEnd();

    // The next non-empty record, trimmed; empty only when AtEnd().
    // *tooLong is set when the line was cut at kMaxRecordBytes.
    // Throws FailureError on a read error.
    QByteArray ReadRecord(bool* tooLong = nullptr);

    // The 1-based line, in the file, of the record ReadRecord last returned;
    // 0 before it returned one. A call that returns no record leaves it be.
    // Lines past INT_MAX read as INT_MAX.
    int RecordLine() const;

    // True when the open file starts with a UTF-8 byte order mark.
    bool Utf8() const;

    // Whether the file at Path() is still the file that was opened (not
    // deleted, not replaced by another) and keeps the size and the change
    // and modification times it had at open. Otherwise it fails with a
    // short reason, such as "the file was modified".
    Outcome Unchanged() const;

  private:
    bool FillBuffer();
    std::size_t FindStop(std::size_t from);
    bool SkipBlanks();
    void TakeBytes(const char* begin, const char* end);
    void ReadLine();
    void FetchRecord();
    void SkipMark();
    [[noreturn]] void Fail(int savedErrno);

    int m_fd = -1;
    QString m_path;
    struct stat m_opened {};  // the file as it was at open

    std::vector<char> m_buffer;
    std::size_t m_pos = 0;  // next unread byte in m_buffer
    std::size_t m_len = 0;  // bytes held in m_buffer
    // Where the next LF, CR and Ctrl+Z stand in the buffer (m_len: none),
    // kept between lines so each is searched for once per block.
    std::size_t m_stops[3] = {};

    bool m_done = false;               // end of file or Ctrl+Z reached
    std::optional<Failure> m_failure;  // the read error that stopped the reader
    bool m_utf8 = false;               // the file starts with a byte order mark
    int m_firstLine = 1;               // records on earlier lines are passed over

    // Line ends passed so far. 64 bits, as a file of blank lines can hold
    // more than an int counts.
    std::int64_t m_lineEnds = 0;
    // The last byte passed was a CR, so an LF next ends no further line.
    bool m_afterCr = false;

    QByteArray m_line;              // the line being read, at most kMaxRecordBytes
    bool m_cut = false;             // the line has visible bytes beyond m_line
    std::int64_t m_lineNumber = 0;  // where the line being read stands

    bool m_hasNext = false;  // m_next holds the record ReadRecord returns next
    QByteArray m_next;
    bool m_nextTooLong = false;
    std::int64_t m_nextLine = 0;
    std::int64_t m_recordLine = 0;  // the line of the record last returned
};

}  // namespace kx518
