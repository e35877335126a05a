#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "operations/DataFileReader.h"

namespace kx518 {
namespace {

constexpr int kMax = DataFileReader::kMaxRecordBytes;

template <std::size_t N>
QByteArray Bytes(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

struct Record {
    QByteArray bytes;
    bool tooLong = false;

    bool operator==(const Record& other) const {
        return bytes == other.bytes && tooLong == other.tooLong;
    }
};

void PrintTo(const Record& record, std::ostream* out) {
    *out << '"' << record.bytes.left(40).toStdString() << (record.bytes.size() > 40 ? "..." : "")
         << "\" (" << record.bytes.size() << " bytes" << (record.tooLong ? ", too long)" : ")");
}

class DataFileReaderTest : public ::testing::Test {
  protected:
    QString WriteFile(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.write(content);
        return path;
    }

    // Every record of an open reader. AtEnd is asked twice each time so a
    // peek that loses a byte shows up as a damaged record.
    static std::vector<Record> ReadAll(DataFileReader& reader) {
        std::vector<Record> records;
        while (!reader.AtEnd() && !reader.AtEnd()) {
            Record record;
            record.bytes = reader.ReadRecord(&record.tooLong);
            records.push_back(record);
        }
        return records;
    }

    QTemporaryDir m_dir;
};

TEST_F(DataFileReaderTest, SplitsFileIntoTrimmedRecords) {
    struct Case {
        const char* name;
        QByteArray content;
        std::vector<Record> records;
    };
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"LF after last line", "A\nB\n", {{"A"}, {"B"}}},
        {"no LF after last line", "A\nB", {{"A"}, {"B"}}},
        {"CR LF", "A\r\nB\r\n", {{"A"}, {"B"}}},
        {"only a line end", "\n", {{""}}},
        {"empty and blank lines", "A\n\n \t \nB", {{"A"}, {""}, {""}, {"B"}}},
        {"blanks trimmed, inner kept", " \t A B \t\r\n", {{"A B"}}},
        {"inner CR kept", "A\rB\n", {{"A\rB"}}},
        {"NUL and control bytes trimmed",
         Bytes("\x00\x01"
               "A\x00"
               "B\x1F\n"),
         {{Bytes("A\x00"
                 "B")}}},
        {"code page 936 bytes",
         "\xB4\xC5\xBF\xA8"
         "0001\r\n",
         {{"\xB4\xC5\xBF\xA8"
           "0001"}}},
        {"Ctrl+Z ends a line and the data",
         "A\x1A"
         "B\nC\n",
         {{"A"}}},
        {"Ctrl+Z at line start",
         "A\n\x1A"
         "B\n",
         {{"A"}}},
        {"Ctrl+Z first",
         "\x1A"
         "A\n",
         {}},
        {"Ctrl+Z after CR LF", "A\r\n\x1A", {{"A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileReader reader;
        ASSERT_TRUE(reader.Open(WriteFile("data.txt", c.content)));
        EXPECT_EQ(ReadAll(reader), c.records);
    }
}

TEST_F(DataFileReaderTest, CutsRecordsLongerThanTheLimit) {
    const QByteArray full(kMax, 'x');
    struct Case {
        const char* name;
        QByteArray content;
        std::vector<Record> records;
    };
    const std::vector<Case> cases = {
        {"exactly the limit", full + "\nB\n", {{full}, {"B"}}},
        {"one byte over", full + "y\nB\n", {{full, true}, {"B"}}},
        {"far over, rest of line skipped",
         full + QByteArray(100000, 'y') + "\r\nB",
         {{full, true}, {"B"}}},
        {"blanks beyond the limit are trimmed, not cut", full + "   \t\r\nB\n", {{full}, {"B"}}},
        {"leading blanks do not count", "   " + full + "\nB\n", {{full}, {"B"}}},
        {"cut line ends at Ctrl+Z",
         full + "yy\x1A"
                "B\n",
         {{full, true}}},
        {"cut where blanks stand",
         QByteArray(kMax - 2, 'x') + "    y\n",
         {{QByteArray(kMax - 2, 'x'), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileReader reader;
        ASSERT_TRUE(reader.Open(WriteFile("long.txt", c.content)));
        EXPECT_EQ(ReadAll(reader), c.records);
    }
}

TEST_F(DataFileReaderTest, OpenFailsWithTheSystemReason) {
    const QString missing = m_dir.filePath("missing.txt");
    const QString notUnderAFolder = WriteFile("plain.txt", "A\n") + "/data.txt";
    struct Case {
        const char* name;
        QString path;
        int reason;
    };
    const std::vector<Case> cases = {
        {"missing file", missing, ENOENT},
        {"directory", m_dir.path(), EISDIR},
        {"parent is a file", notUnderAFolder, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileReader reader;
        QString error;
        EXPECT_FALSE(reader.Open(c.path, &error));
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(c.reason)));
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_TRUE(reader.AtEnd());
    }
}

TEST_F(DataFileReaderTest, OpenClosesThePreviousFile) {
    DataFileReader reader;
    ASSERT_TRUE(reader.Open(WriteFile("first.txt", "F1\nF2\n")));
    ASSERT_FALSE(reader.AtEnd());
    EXPECT_EQ(reader.ReadRecord(), "F1");

    ASSERT_TRUE(reader.Open(WriteFile("second.txt", "S1\nS2\n")));
    EXPECT_EQ(ReadAll(reader), (std::vector<Record>{{"S1"}, {"S2"}}));

    // A failed open leaves nothing open either.
    ASSERT_TRUE(reader.Open(WriteFile("third.txt", "T1\n")));
    EXPECT_FALSE(reader.Open(m_dir.filePath("missing.txt")));
    EXPECT_FALSE(reader.IsOpen());

    ASSERT_TRUE(reader.Open(WriteFile("fourth.txt", "\x1A")));
    EXPECT_TRUE(reader.AtEnd());
    ASSERT_TRUE(reader.Open(WriteFile("fifth.txt", "V\n")));
    EXPECT_EQ(ReadAll(reader), (std::vector<Record>{{"V"}})) << "Ctrl+Z of the last file lingers";

    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.AtEnd());
}

TEST_F(DataFileReaderTest, ReadErrorThrowsWithTheSystemReason) {
    // Reading this process's memory at offset 0 fails with EIO on Linux,
    // which stands in for a failing disk.
    DataFileReader reader;
    if (!reader.Open(QStringLiteral("/proc/self/mem"))) GTEST_SKIP() << "no /proc/self/mem";
    try {
        reader.AtEnd();
        FAIL() << "no read error reported";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(std::strerror(EIO)), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kx518
