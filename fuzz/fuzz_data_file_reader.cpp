// The data-file record reader on arbitrary file contents (the input is the
// file), against a reader written here that holds the whole file in memory:
// LF, CR LF and a lone CR each end a line, Ctrl+Z ends the data, each line is
// trimmed of bytes 0..32 at both ends, a line left empty is no record, and a
// record longer than kMaxRecordBytes after trimming keeps its first
// kMaxRecordBytes bytes, trimmed again, and is flagged. A UTF-8 byte order
// mark at the start is no part of the first line, and each record carries the
// number of its line. Each input is read with the window's block size and
// again with a tiny one, so block ends fall inside records, inside the mark
// and between the CR and LF of a pair; then once more from a start line the
// input picks.
//
// The file lives in a memfd and is opened through /proc/self/fd, so each
// input costs no disk write. Run with -max_len above kMaxRecordBytes, or the
// cut is never reached.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "operations/DataFileReader.h"

using namespace kx518;

namespace {

constexpr char kCtrlZ = 0x1A;

struct Record {
    QByteArray bytes;
    bool tooLong = false;
    int line = 0;
    bool operator==(const Record& other) const {
        return bytes == other.bytes && tooLong == other.tooLong && line == other.line;
    }
};

struct Reference {
    bool utf8 = false;
    int lines = 0;  // lines in the data, blank ones included
    std::vector<Record> records;
};

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

QByteArray Trimmed(const QByteArray& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && IsBlank(line[begin])) ++begin;
    while (end > begin && IsBlank(line[end - 1])) --end;
    return line.mid(begin, end - begin);
}

Reference ReferenceRecords(QByteArray content) {
    Reference reference;
    reference.utf8 = content.startsWith("\xEF\xBB\xBF");
    if (reference.utf8) content.remove(0, 3);
    const qsizetype ctrlZ = content.indexOf(kCtrlZ);
    if (ctrlZ >= 0) content.truncate(ctrlZ);
    std::vector<QByteArray> lines(1);
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c != '\r' && c != '\n') {
            lines.back().append(c);
            continue;
        }
        if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        lines.emplace_back();
    }
    reference.lines = static_cast<int>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QByteArray line = Trimmed(lines[i]);
        if (line.isEmpty()) continue;
        Record record;
        record.tooLong = line.size() > DataFileReader::kMaxRecordBytes;
        record.bytes = Trimmed(line.left(DataFileReader::kMaxRecordBytes));
        record.line = static_cast<int>(i) + 1;
        reference.records.push_back(record);
    }
    return reference;
}

// The one file every input is written to.
class MemoryFile {
  public:
    MemoryFile() : m_fd(::memfd_create("kx518-data-file", 0)) { FUZZ_CHECK(m_fd >= 0); }
    QString Path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }
    void Write(const std::uint8_t* data, std::size_t size) {
        FUZZ_CHECK(::ftruncate(m_fd, 0) == 0);
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n =
                ::pwrite(m_fd, data + written, size - written, static_cast<off_t>(written));
            FUZZ_CHECK(n > 0);
            written += static_cast<std::size_t>(n);
        }
    }

  private:
    int m_fd;
};

// Every record of one reading of the file from firstLine, checked as it goes.
std::vector<Record> ReadAll(DataFileReader& reader, std::size_t most, int firstLine) {
    std::vector<Record> records;
    FUZZ_CHECK(reader.RecordLine() == 0);
    while (!reader.AtEnd()) {
        // Asking again must not move the reader on.
        FUZZ_CHECK(!reader.AtEnd());
        const int before = reader.RecordLine();
        Record record;
        record.bytes = reader.ReadRecord(&record.tooLong);
        record.line = reader.RecordLine();
        FUZZ_CHECK(!record.bytes.isEmpty());
        FUZZ_CHECK(record.bytes.size() <= DataFileReader::kMaxRecordBytes);
        // One record a line at most, none before the start.
        FUZZ_CHECK(record.line > before);
        FUZZ_CHECK(record.line >= firstLine);
        records.push_back(record);
        FUZZ_CHECK(records.size() <= most);
    }
    FUZZ_CHECK(reader.AtEnd());
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    file.Write(data, size);
    const Reference reference = ReferenceRecords(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const std::vector<Record>& expected = reference.records;

    for (const int block : {DataFileReader::kDefaultBlockBytes, 1 + static_cast<int>(size % 7)}) {
        DataFileReader reader(block);
        FUZZ_CHECK(reader.Open(file.Path()).ok());
        FUZZ_CHECK(reader.Utf8() == reference.utf8);
        FUZZ_CHECK(ReadAll(reader, expected.size(), 1) == expected);
        FUZZ_CHECK(reader.Unchanged().ok());
    }

    // From a start line anywhere from below line 1 to past the last line.
    {
        const int firstLine =
            static_cast<int>(size % static_cast<std::size_t>(reference.lines + 3)) - 1;
        std::vector<Record> fromStart;
        for (const Record& record : expected) {
            if (record.line >= firstLine) fromStart.push_back(record);
        }
        DataFileReader reader(1 + static_cast<int>(size % 5));
        FUZZ_CHECK(reader.Open(file.Path(), firstLine).ok());
        FUZZ_CHECK(ReadAll(reader, fromStart.size(), firstLine) == fromStart);
    }

    // Opened again, the reader starts afresh, whatever it saw last.
    DataFileReader reader;
    FUZZ_CHECK(reader.Open(file.Path()).ok());
    FUZZ_CHECK(reader.AtEnd() == expected.empty());
    FUZZ_CHECK(reader.Open(file.Path()).ok());
    FUZZ_CHECK(reader.AtEnd() == expected.empty());
    if (!expected.empty()) {
        Record first;
        first.bytes = reader.ReadRecord(&first.tooLong);
        first.line = reader.RecordLine();
        FUZZ_CHECK(first == expected.front());
    }
    return 0;
}
