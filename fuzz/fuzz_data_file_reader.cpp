// The data-file record reader on arbitrary file contents (the input is the
// file), against a reader written here that holds the whole file in memory:
// LF, CR LF and a lone CR each end a line, Ctrl+Z ends the data, each line is
// trimmed of bytes 0..32 at both ends, a line left empty is no record, and a
// record longer than kMaxRecordBytes after trimming keeps its first
// kMaxRecordBytes bytes, trimmed again, and is flagged. Each input is read
// with the window's block size and again with a tiny one, so block ends fall
// inside records and between the CR and LF of a pair.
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
    std::vector<Record> records;
    for (const QByteArray& untrimmed : lines) {
        const QByteArray line = Trimmed(untrimmed);
        if (line.isEmpty()) continue;
        Record record;
        record.tooLong = line.size() > DataFileReader::kMaxRecordBytes;
        record.bytes = Trimmed(line.left(DataFileReader::kMaxRecordBytes));
        records.push_back(record);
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

// Every record of one reading of the file, checked as it goes.
std::vector<Record> ReadAll(DataFileReader& reader, std::size_t most) {
    std::vector<Record> records;
    while (!reader.AtEnd()) {
        // Asking again must not move the reader on.
        FUZZ_CHECK(!reader.AtEnd());
        Record record;
        record.bytes = reader.ReadRecord(&record.tooLong);
        FUZZ_CHECK(!record.bytes.isEmpty());
        FUZZ_CHECK(record.bytes.size() <= DataFileReader::kMaxRecordBytes);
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
    const std::vector<Record> expected = ReferenceRecords(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    QString error;
    for (const int block : {DataFileReader::kDefaultBlockBytes, 1 + static_cast<int>(size % 7)}) {
        DataFileReader reader(block);
        FUZZ_CHECK(reader.Open(file.Path(), &error));
        FUZZ_CHECK(ReadAll(reader, expected.size()) == expected);
        FUZZ_CHECK(reader.Unchanged());
    }

    // Opened again, the reader starts afresh, whatever it saw last.
    DataFileReader reader;
    FUZZ_CHECK(reader.Open(file.Path(), &error));
    FUZZ_CHECK(reader.AtEnd() == expected.empty());
    FUZZ_CHECK(reader.Open(file.Path(), &error));
    FUZZ_CHECK(reader.AtEnd() == expected.empty());
    if (!expected.empty()) {
        Record first;
        first.bytes = reader.ReadRecord(&first.tooLong);
        FUZZ_CHECK(first == expected.front());
    }
    return 0;
}
