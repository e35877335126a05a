// The data-file record reader on arbitrary file contents (the input is the
// file), against a reader written here that holds the whole file in memory:
// LF ends a line, Ctrl+Z ends the data, each line is trimmed of bytes 0..32
// at both ends (which drops the CR before LF), and a record longer than
// kMaxRecordBytes after trimming keeps its first kMaxRecordBytes bytes,
// trimmed again, and is flagged.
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
    bool operator==(const Record& other) const {
        return bytes == other.bytes && tooLong == other.tooLong;
    }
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

std::vector<Record> ReferenceRecords(QByteArray content) {
    const qsizetype ctrlZ = content.indexOf(kCtrlZ);
    if (ctrlZ >= 0) content.truncate(ctrlZ);
    std::vector<Record> records;
    qsizetype lineStart = 0;
    while (lineStart < content.size()) {
        qsizetype lineEnd = content.indexOf('\n', lineStart);
        if (lineEnd < 0) lineEnd = content.size();
        const QByteArray line = Trimmed(content.mid(lineStart, lineEnd - lineStart));
        Record record;
        record.tooLong = line.size() > DataFileReader::kMaxRecordBytes;
        record.bytes = Trimmed(line.left(DataFileReader::kMaxRecordBytes));
        records.push_back(record);
        lineStart = lineEnd + 1;
    }
    return records;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    file.Write(data, size);
    const std::vector<Record> expected = ReferenceRecords(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    DataFileReader reader;
    QString error;
    FUZZ_CHECK(reader.Open(file.Path(), &error));
    std::vector<Record> records;
    while (!reader.AtEnd()) {
        // Asking again must not move the reader on.
        FUZZ_CHECK(!reader.AtEnd());
        Record record;
        record.bytes = reader.ReadRecord(&record.tooLong);
        FUZZ_CHECK(record.bytes.size() <= DataFileReader::kMaxRecordBytes);
        records.push_back(record);
        FUZZ_CHECK(records.size() <= expected.size());
    }
    FUZZ_CHECK(records == expected);

    FUZZ_CHECK(reader.AtEnd());

    // Opened again, the reader starts afresh, whatever it saw last.
    FUZZ_CHECK(reader.Open(file.Path(), &error));
    FUZZ_CHECK(reader.AtEnd() == expected.empty());
    if (!expected.empty()) {
        Record first;
        first.bytes = reader.ReadRecord(&first.tooLong);
        FUZZ_CHECK(first == expected.front());
    }
    return 0;
}
