/*
 * Feeds small files to DataFileReader and compares what comes back: the records, their trimming
 * and cutting, their line numbers, the byte order mark, and the refusals and errors. A test writes
 * its bytes into a folder of its own, opens them and drains the reader through ReadAll or
 * ReadNumbered, which also check that AtEnd only peeks. The larger tables run once per block size,
 * since where a read block ends must not show in the result. Other tests reopen or close one
 * reader to see that no state of the previous file survives, or change a file after opening it and
 * ask Unchanged for the reason.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "operations/DataFileReader.h"
#include "support/Done.h"

namespace kx518 {
namespace {

// Both sizes come from the reader itself, so the long-line and block-boundary cases move along
// when its limits change.
constexpr int kMax = DataFileReader::kMaxRecordBytes;
constexpr int kBlock = DataFileReader::kDefaultBlockBytes;

// Makes a byte array from a literal that holds NUL bytes; the plain conversion from a C string
// would stop at the first one.
template <std::size_t N>
QByteArray Bytes(const char (&text)[N]) {
    // N counts the NUL the compiler appends, which is no content: the literal A, NUL, B has N = 4
    // and gives 3 bytes.
    return QByteArray(text, N - 1);
}

// What one ReadRecord call gave: the bytes and whether the line was cut at kMax. The flag defaults
// to false, so {"A"} in a table means a record that came whole.
struct Record {
    QByteArray bytes;
    bool tooLong = false;

    // Lets EXPECT_EQ compare whole vectors. The flag counts too: a line of exactly kMax bytes and
    // one cut to kMax bytes hold the same bytes and differ only there.
    bool operator==(const Record& other) const {
        return bytes == other.bytes && tooLong == other.tooLong;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Record. It prints at most 40 bytes and then the true size, which keeps a failure on a kMax
// record readable.
void PrintTo(const Record& record, std::ostream* out) {
    *out << '"' << record.bytes.left(40).toStdString() << (record.bytes.size() > 40 ? "..." : "")
         << "\" (" << record.bytes.size() << " bytes" << (record.tooLong ? ", too long)" : ")");
}

// Block sizes that put block ends inside records, line ends and CR LF pairs,
// beside the size the window uses.
const std::vector<int> kSmallAndDefaultBlocks = {1, 2, 3, 5, kBlock};

// A record with the line it stands on.
struct Numbered {
    // Counted from 1 in the file, blank lines included; 0 is what the reader reports while no
    // record has been read.
    int line = 0;
    QByteArray bytes;
    bool tooLong = false;

    // A right record on a wrong line is a failure, so the line is compared along with the bytes
    // and the flag.
    bool operator==(const Numbered& other) const {
        return line == other.line && bytes == other.bytes && tooLong == other.tooLong;
    }
};

void PrintTo(const Numbered& record, std::ostream* out) {
    *out << "line " << record.line << ": ";
    // The line number is already out; the rest is left to the printer for Record so both kinds of
    // failure read alike.
    PrintTo(Record{record.bytes, record.tooLong}, out);
}

// Block sizes that put block ends inside a byte order mark, a CR LF pair and
// a cut line, beside the size the window uses.
const std::vector<int> kEdgeBlocks = {1, 3, kBlock};

// GoogleTest builds a new fixture for each test, so each gets its own temporary folder and may
// reuse file names freely; the folder goes away with m_dir.
class DataFileReaderTest : public ::testing::Test {
  protected:
    // Creates the file, or empties it if the name was used before, and returns its full path. The
    // QFile closes as it goes out of scope, so the bytes are written out before a reader opens the
    // path. A failed open is only an EXPECT, because ASSERT cannot be used in a function that
    // returns a value.
    QString WriteFile(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.write(content);
        return path;
    }

    // Every record of an open reader. AtEnd is asked twice each time so a
    // peek that loses a byte or a record shows up.
    static std::vector<Record> ReadAll(DataFileReader& reader) {
        std::vector<Record> records;
        while (!reader.AtEnd() && !reader.AtEnd()) {
            // Made anew each round, so the flag starts out false and cannot carry over from a cut
            // record before.
            Record record;
            record.bytes = reader.ReadRecord(&record.tooLong);
            records.push_back(record);
        }
        return records;
    }

    // Every record of an open reader with its line. The line must not move
    // while the reader only peeks or has no record left to give.
    static std::vector<Numbered> ReadNumbered(DataFileReader& reader) {
        std::vector<Numbered> records;
        for (;;) {
            // Taken before AtEnd, which may have to read ahead to the next record to answer. The
            // line must still be that of the record last handed out.
            const int before = reader.RecordLine();
            const bool atEnd = reader.AtEnd();
            EXPECT_EQ(reader.RecordLine(), before) << "AtEnd moved the line";
            if (atEnd) break;
            Numbered record;
            record.bytes = reader.ReadRecord(&record.tooLong);
            // Asked only after ReadRecord, since RecordLine speaks of the record last returned and
            // not of the next one.
            record.line = reader.RecordLine();
            records.push_back(record);
        }
        // Past the end a read gives an empty array and leaves the line on the last record, or on 0
        // if there was none.
        const int last = reader.RecordLine();
        EXPECT_EQ(reader.ReadRecord(), QByteArray());
        EXPECT_EQ(reader.RecordLine(), last) << "a read past the end moved the line";
        return records;
    }

    QTemporaryDir m_dir;
};

// Pins what ends a line (LF, CR LF, a lone CR or Ctrl+Z), what is trimmed from both ends of it
// (blanks, NUL and control bytes), and that a line with nothing left is no record at all.
TEST_F(DataFileReaderTest, SplitsFileIntoTrimmedRecords) {
    struct Case {
        const char* name;
        QByteArray content;
        std::vector<Record> records;
    };
    // In "CR CR LF" the first CR ends A, the CR LF ends an empty line that is dropped, and B
    // follows. Literals are split after escapes such as \x1A where the next character is a hex
    // digit, because the escape would otherwise swallow it: \x1A followed by B must stay two
    // bytes.
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"LF after last line", "A\nB\n", {{"A"}, {"B"}}},
        {"no line end after last line", "A\nB", {{"A"}, {"B"}}},
        {"CR LF", "A\r\nB\r\n", {{"A"}, {"B"}}},
        {"lone CR", "C0001\rC0002\rC0003\r", {{"C0001"}, {"C0002"}, {"C0003"}}},
        {"lone CR, none after last line", "A\rB", {{"A"}, {"B"}}},
        {"mixed line ends", "A\rB\r\nC\nD\r", {{"A"}, {"B"}, {"C"}, {"D"}}},
        {"CR CR LF", "A\r\r\nB", {{"A"}, {"B"}}},
        {"LF CR", "A\n\rB", {{"A"}, {"B"}}},
        {"only a line end", "\n", {}},
        {"only blank lines", " \r\n\t\n\r\r\n  ", {}},
        {"empty line in the middle", "B0001\nB0002\n\nB0004\n", {{"B0001"}, {"B0002"}, {"B0004"}}},
        {"blank lines at the start", "\n \r\n\tA\n", {{"A"}}},
        {"blank lines at the end", "A\n\n \r\n\t\n", {{"A"}}},
        {"blanks trimmed, inner kept", " \t A B \t\r\n", {{"A B"}}},
        {"NUL and control bytes trimmed",
         Bytes("\x00\x01"
               "A\x00"
               "B\x1F\n"
               "\x00\x00\n"),
         {{Bytes("A\x00"
                 "B")}}},
        {"code page 936 bytes",
         "\xB4\xC5\xBF\xA8"
         "0001\r\n",
         {{"\xB4\xC5\xBF\xA8"
           "0001"}}},
        {"lone lead byte", "\x81", {{"\x81"}}},
        {"lone lead byte between blank lines", "\n\x81\r\n\n", {{"\x81"}}},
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
        {"Ctrl+Z after a lone CR",
         "A\r\x1A\n"
         "B",
         {{"A"}}},
        {"Ctrl+Z after blank lines",
         "A\n\n \n\x1A"
         "B",
         {{"A"}}},
    };
    // Blocks of 1 split every CR LF pair and put each Ctrl+Z in a block of its own; the expected
    // records are the same for every size.
    for (const int block : kSmallAndDefaultBlocks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            DataFileReader reader(block);
            ASSERT_TRUE(Done(reader.Open(WriteFile("data.txt", c.content))));
            EXPECT_EQ(ReadAll(reader), c.records);
        }
    }
}

// The limit applies to the trimmed record, not to the raw line: blanks before it or after it do
// not make a line too long, while a further byte of text does. What lies beyond the limit is
// skipped up to the line end, so the next record starts where it should.
TEST_F(DataFileReaderTest, CutsRecordsLongerThanTheLimit) {
    const QByteArray full(kMax, 'x');
    struct Case {
        const char* name;
        QByteArray content;
        std::vector<Record> records;
    };
    // "Cut where blanks stand" has kMax - 2 letters, four blanks and a y. The first kMax bytes end
    // in two of the blanks, which are trimmed, so kMax - 2 bytes remain; the y beyond still makes
    // the record too long.
    const std::vector<Case> cases = {
        {"exactly the limit", full + "\nB\n", {{full}, {"B"}}},
        {"one byte over", full + "y\nB\n", {{full, true}, {"B"}}},
        {"far over, rest of line skipped",
         full + QByteArray(100000, 'y') + "\r\nB",
         {{full, true}, {"B"}}},
        {"far over, ends in a lone CR",
         full + QByteArray(9000, 'y') + "\rB",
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
        {"long blank line is no record", QByteArray(3 * kMax, ' ') + "\nB", {{"B"}}},
    };
    // Blocks of kMax - 1 end one byte short of a full record, so its last byte and the proof that
    // more text follows come from the next block. Blocks of 7 spread one record over many reads.
    for (const int block : {7, kMax - 1, kBlock}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            DataFileReader reader(block);
            ASSERT_TRUE(Done(reader.Open(WriteFile("long.txt", c.content))));
            EXPECT_EQ(ReadAll(reader), c.records);
        }
    }
}

TEST_F(DataFileReaderTest, CutsALineOfMegabytesAndReadsOn) {
    const QByteArray head(kMax, 'x');
    DataFileReader reader;
    // The 3 << 20 bytes, 3 MiB, are passed over in blocks of the default size; only the head may
    // come back, and NEXT must not be lost behind them.
    ASSERT_TRUE(
        Done(reader.Open(WriteFile("huge.txt", head + QByteArray(3 << 20, 'y') + "\r\nNEXT\n"))));
    EXPECT_EQ(ReadAll(reader), (std::vector<Record>{{head, true}, {"NEXT"}}));
}

TEST_F(DataFileReaderTest, CrLfSplitAcrossReadBlocksIsOneLineEnd) {
    // Short records up to the end of the first block, the last padded so its
    // CR is the block's last byte and its LF the next block's first.
    QByteArray content;
    std::vector<Record> expected;
    // Each round adds 9 bytes, R with six digits and CR LF. The loop stops with 8 to 16 bytes left
    // in the block, which is enough for LAST and the CR.
    for (int i = 0; content.size() + 16 < kBlock; ++i) {
        const QByteArray record = "R" + QByteArray::number(i).rightJustified(6, '0');
        content += record + "\r\n";
        expected.push_back({record});
    }
    content += "LAST";
    // LAST leaves 4 to 12 bytes in the block, so 3 to 11 blanks fill it up to the CR. They are
    // trimmed from the record, which is why plain LAST is expected below.
    content += QByteArray(kBlock - 1 - content.size(), ' ');
    // If this did not hold, the pair would not straddle the block end and the test would pass
    // without testing it.
    ASSERT_EQ(content.size(), kBlock - 1);
    content += "\r\nNEXT\r\n";
    expected.push_back({"LAST"});
    expected.push_back({"NEXT"});

    DataFileReader reader;
    ASSERT_TRUE(Done(reader.Open(WriteFile("boundary.txt", content))));
    EXPECT_EQ(ReadAll(reader), expected);
}

// Opens path on another thread. A reader that waits on the file would hang
// the test; after a long grace period the FIFO is opened for writing, which
// frees it, and the test fails instead.
kx518::Outcome OpenWithoutHanging(DataFileReader& reader, const QString& path) {
    std::promise<kx518::Outcome> opened;
    std::future<kx518::Outcome> result = opened.get_future();
    // The thread works on reader, path and the promise by reference, so this function must not
    // return before it has been joined.
    std::thread opener([&] { opened.set_value(reader.Open(path)); });
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "Open waits on " << path.toStdString();
        // O_NONBLOCK keeps this open from waiting in its turn: on a FIFO that nobody has open for
        // reading it fails at once, hence the check before close.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    // Joined on both paths, also after the failure above, since destroying a thread that is still
    // joinable ends the process.
    opener.join();
    return result.get();
}

TEST_F(DataFileReaderTest, OpenRefusesWhatIsNoPlainFile) {
    const QString missing = m_dir.filePath("missing.txt");
    // A path that goes through a plain file as if it were a folder, which the system refuses with
    // ENOTDIR.
    const QString notUnderAFolder = WriteFile("plain.txt", "A\n") + "/data.txt";
    const QString fifo = m_dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    const QString socketPath = m_dir.filePath("socket");
    // Serves only to leave a socket in the file system: bind creates the entry, and nothing ever
    // listens or connects.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socketPath);
    // Strictly less, so that at least one of the zeroed bytes remains after the name and ends it.
    ASSERT_LT(static_cast<std::size_t>(socketName.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketName.constData(), socketName.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    const QString notRegular = QStringLiteral("not a regular file");
    struct Case {
        const char* name;
        QString path;
        QString reason;
    };
    // Where the system itself has a reason, the text is taken from strerror, so the comparison
    // does not depend on its wording. The FIFO, the device and the socket exist and share the
    // reader's own reason.
    const std::vector<Case> cases = {
        {"missing file", missing, QString::fromLocal8Bit(std::strerror(ENOENT))},
        {"directory", m_dir.path(), QString::fromLocal8Bit(std::strerror(EISDIR))},
        {"parent is a file", notUnderAFolder, QString::fromLocal8Bit(std::strerror(ENOTDIR))},
        {"FIFO with no writer", fifo, notRegular},
        {"character device", QStringLiteral("/dev/null"), notRegular},
        {"socket", socketPath, notRegular},
        {"empty path", QString(), QString::fromLocal8Bit(std::strerror(ENOENT))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileReader reader;
        // Goes through the helper for each path, because a plain open of a FIFO for reading waits
        // until a writer comes.
        const kx518::Outcome opened = OpenWithoutHanging(reader, c.path);
        ASSERT_FALSE(opened.ok());
        // The whole line is compared, so the path as given and the reason both have to be in it.
        EXPECT_EQ(opened.failure().Line().toStdString(),
                  ("cannot open " + c.path + ": " + c.reason).toStdString());
        // After a refusal the reader behaves like one that was never opened, and AtEnd answers
        // true instead of throwing.
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_TRUE(reader.Path().isEmpty());
        EXPECT_TRUE(reader.AtEnd());
    }
    ::close(listener);
}

TEST_F(DataFileReaderTest, OpenClosesThePreviousFile) {
    DataFileReader reader;
    const QString first = WriteFile("first.txt", "F1\nF2\n");
    ASSERT_TRUE(Done(reader.Open(first)));
    EXPECT_EQ(reader.Path(), first);
    ASSERT_FALSE(reader.AtEnd());
    // F2 is left unread on purpose: the next open has to drop it and start with S1.
    EXPECT_EQ(reader.ReadRecord(), "F1");

    const QString second = WriteFile("second.txt", "S1\nS2\n");
    ASSERT_TRUE(Done(reader.Open(second)));
    EXPECT_EQ(reader.Path(), second);
    EXPECT_EQ(ReadAll(reader), (std::vector<Record>{{"S1"}, {"S2"}}));

    // A failed open leaves nothing open either.
    ASSERT_TRUE(Done(reader.Open(WriteFile("third.txt", "T1\n"))));
    EXPECT_FALSE(Done(reader.Open(m_dir.filePath("missing.txt"))));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.Path().isEmpty());

    // The file holds nothing but a Ctrl+Z, so the reader has met the end of its data before the
    // next file is opened.
    ASSERT_TRUE(Done(reader.Open(WriteFile("fourth.txt", "\x1A"))));
    EXPECT_TRUE(reader.AtEnd());
    ASSERT_TRUE(Done(reader.Open(WriteFile("fifth.txt", "V\n"))));
    EXPECT_EQ(ReadAll(reader), (std::vector<Record>{{"V"}})) << "Ctrl+Z of the last file lingers";

    // A record read ahead by AtEnd belongs to the file it came from.
    ASSERT_TRUE(Done(reader.Open(WriteFile("sixth.txt", "X1\n"))));
    ASSERT_FALSE(reader.AtEnd());
    ASSERT_TRUE(Done(reader.Open(WriteFile("seventh.txt", "Y1\n"))));
    EXPECT_EQ(ReadAll(reader), (std::vector<Record>{{"Y1"}}));

    reader.Close();
    // A closed reader may still be asked: it is at its end and gives empty records, without an
    // error.
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.ReadRecord(), QByteArray());
}

TEST_F(DataFileReaderTest, ReadErrorThrowsWithTheSystemReason) {
    // Reading this process's memory at offset 0 fails with EIO on Linux,
    // which stands in for a failing disk.
    DataFileReader reader;
    // The open has to succeed here, so that the failure comes from reading; where it does not,
    // there is nothing to test.
    if (!Done(reader.Open(QStringLiteral("/proc/self/mem")))) GTEST_SKIP() << "no /proc/self/mem";
    try {
        reader.AtEnd();
        // Reached only if AtEnd returns. FAIL records the failure and leaves the test by return,
        // not by an exception, so the handler below does not catch it.
        FAIL() << "no read error reported";
    } catch (const std::runtime_error& e) {
        // Only the system's reason is looked for, so the rest of the message may change freely.
        EXPECT_NE(std::string(e.what()).find(std::strerror(EIO)), std::string::npos) << e.what();
    }
    // Asked again, the reader still refuses rather than go on past the error.
    EXPECT_THROW(reader.AtEnd(), std::runtime_error);
    EXPECT_THROW(reader.ReadRecord(), std::runtime_error);
}

TEST_F(DataFileReaderTest, UnchangedUntilTheFileIsTouched) {
    // Times set outright, so a change shows even where the file system's
    // clock is too coarse to tell two writes apart.
    const auto setModified = [](const QString& path, time_t seconds) {
        // utimensat takes the access time first and the modification time second. The 500
        // nanoseconds are the same in every call, so setting the same second twice gives exactly
        // the same modification time.
        const struct timespec times[2] = {{seconds, 0}, {seconds, 500}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0)
            << std::strerror(errno);
    };
    constexpr time_t kAtOpen = 1700000000;
    const QByteArray content = "U1\nU2\nU3\n";

    // One way of touching the file while the reader has it open, with the reason Unchanged must
    // then give.
    struct Case {
        const char* name;
        std::function<void(const QString& path)> change;
        QString why;
    };
    const std::vector<Case> cases = {
        {"appended, same time",
         [&](const QString& path) {
             // The file grows from 9 to 12 bytes and then gets its old modification time back, so
             // the time alone would not give the change away.
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("U4\n");
             file.close();
             setModified(path, kAtOpen);
         },
         QStringLiteral("the file was modified")},
        {"truncated", [](const QString& path) { ASSERT_TRUE(QFile::resize(path, 3)); },
         QStringLiteral("the file shrank")},
        {"rewritten in place, same length",
         [&](const QString& path) {
             // ReadWrite does not empty the file, so it stays the same file with the same 9 bytes
             // of length; the modification time, one second on, is what differs.
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write("V1\nV2\nV3\n");
             file.close();
             setModified(path, kAtOpen + 1);
         },
         QStringLiteral("the file was modified")},
        {"only its time changed", [&](const QString& path) { setModified(path, kAtOpen - 1); },
         QStringLiteral("the file was modified")},
        {"replaced by rename",
         [&](const QString& path) {
             // The other file has the same content, length and modification time, so the rename
             // leaves only the identity of the file at this path to tell them apart.
             const QString other = WriteFile("other.txt", content);
             setModified(other, kAtOpen);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(),
                                QFile::encodeName(path).constData()),
                       0);
         },
         QStringLiteral("the file was replaced")},
        {"deleted", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); },
         QStringLiteral("the file is gone")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile("watched.txt", content);
        setModified(path, kAtOpen);
        // With blocks of 4 the 9-byte file need not have been read to its end when U1 is returned,
        // as in a job stopped halfway.
        DataFileReader reader(4);
        ASSERT_TRUE(Done(reader.Open(path)));
        EXPECT_EQ(reader.ReadRecord(), "U1");
        // The state before the change must pass, or the refusal below would prove nothing about
        // the change.
        EXPECT_TRUE(Done(reader.Unchanged()));

        // An ASSERT that fails inside the change leaves only that lambda, so the checks below
        // still run.
        c.change(path);
        const kx518::Outcome changed = reader.Unchanged();
        ASSERT_FALSE(changed.ok());
        EXPECT_EQ(changed.failure().Line().toStdString(),
                  ("cannot use " + path + ": " + c.why).toStdString());
        // Clears the path for the next case, which then starts from a new file. After the
        // "deleted" case there is nothing to remove, so the result is not checked.
        QFile::remove(path);
    }
}

TEST_F(DataFileReaderTest, UnchangedHoldsWhileOnlyReading) {
    DataFileReader reader;
    // With no file open there is nothing to vouch for, so the answer is a failure and not a
    // success by default.
    const kx518::Outcome closed = reader.Unchanged();
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.failure().reason.toStdString(), "no file is open");

    ASSERT_TRUE(Done(reader.Open(WriteFile("read.txt", "A\nB\n"))));
    EXPECT_EQ(ReadAll(reader), (std::vector<Record>{{"A"}, {"B"}}));
    // Reading to the end, which may move the file's access time, does not count as a change.
    EXPECT_TRUE(Done(reader.Unchanged()));
}

// Lines are counted by their ends in the raw file, so blank lines that give no record still raise
// the number, and a CR LF counts once even when a block ends inside it.
TEST_F(DataFileReaderTest, NumbersRecordsByTheirLineInTheFile) {
    const QByteArray full(kMax, 'x');
    struct Case {
        const char* name;
        QByteArray content;
        std::vector<Numbered> records;
    };
    const std::vector<Case> cases = {
        {"LF", "A\nB\n", {{1, "A"}, {2, "B"}}},
        {"CR LF", "A\r\nB\r\nC", {{1, "A"}, {2, "B"}, {3, "C"}}},
        {"lone CR", "A\rB\rC\r", {{1, "A"}, {2, "B"}, {3, "C"}}},
        {"mixed line ends", "A\rB\r\nC\nD", {{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}}},
        {"CR CR LF is two line ends", "A\r\r\nB", {{1, "A"}, {3, "B"}}},
        {"LF CR is two line ends", "A\n\rB", {{1, "A"}, {3, "B"}}},
        {"blank lines before and between", "\n \r\n\t\rA\n\r\n\n  B  \r\n", {{4, "A"}, {7, "B"}}},
        {"empty CR LF lines", "A\r\n\r\n\r\nB", {{1, "A"}, {4, "B"}}},
        {"cut line is one line", full + "yy\nB\r\nC", {{1, full, true}, {2, "B"}, {3, "C"}}},
        {"cut line ending in CR LF, blank line after",
         "A\n" + full + QByteArray(kMax, 'y') + "\r\n\r\nB",
         {{1, "A"}, {2, full, true}, {4, "B"}}},
        {"cut line with blanks past the limit", full + "  \r\rB", {{1, full}, {3, "B"}}},
        {"nothing counted past Ctrl+Z",
         "\nA\n\x1A"
         "B\n",
         {{2, "A"}}},
    };
    for (const int block : kEdgeBlocks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            DataFileReader reader(block);
            ASSERT_TRUE(Done(reader.Open(WriteFile("lines.txt", c.content))));
            // Opening alone puts the reader on no line yet, whatever the file holds.
            EXPECT_EQ(reader.RecordLine(), 0);
            EXPECT_EQ(ReadNumbered(reader), c.records);
        }
    }

    // Another file, or none, starts the count afresh.
    DataFileReader reader;
    // Leaves the count at 3, so a count carried over into the second file would show.
    ASSERT_TRUE(Done(reader.Open(WriteFile("first.txt", "\n\nA\n"))));
    EXPECT_EQ(reader.ReadRecord(), "A");
    EXPECT_EQ(reader.RecordLine(), 3);
    ASSERT_TRUE(Done(reader.Open(WriteFile("second.txt", "B\n"))));
    EXPECT_EQ(reader.RecordLine(), 0);
    EXPECT_EQ(reader.ReadRecord(), "B");
    EXPECT_EQ(reader.RecordLine(), 1);
    reader.Close();
    EXPECT_EQ(reader.RecordLine(), 0);
}

// The first line given to Open is a line of the file, not a record: the reader begins with the
// first record on or after it, and records keep their numbers in the file instead of starting
// again from 1.
TEST_F(DataFileReaderTest, StartsAtTheGivenLine) {
    // Line 2 is blank, line 3 is cut, line 6 is blanks and line 8 stands
    // after the Ctrl+Z.
    const QByteArray full(kMax, 'x');
    const QByteArray content = "L1\n\n" + full + "yy\r\nL4\rL5\r\n \t\nL7\n\x1AL8\n";
    struct Case {
        const char* name;
        int firstLine;
        std::vector<Numbered> records;
    };
    const std::vector<Case> cases = {
        {"line 1", 1, {{1, "L1"}, {3, full, true}, {4, "L4"}, {5, "L5"}, {7, "L7"}}},
        {"line 0 acts as line 1", 0, {{1, "L1"}, {3, full, true}, {4, "L4"}, {5, "L5"}, {7, "L7"}}},
        {"a negative line acts as line 1",
         -3,
         {{1, "L1"}, {3, full, true}, {4, "L4"}, {5, "L5"}, {7, "L7"}}},
        {"on a blank line", 2, {{3, full, true}, {4, "L4"}, {5, "L5"}, {7, "L7"}}},
        {"right after a cut line", 4, {{4, "L4"}, {5, "L5"}, {7, "L7"}}},
        {"on a line of blanks", 6, {{7, "L7"}}},
        {"on the last line", 7, {{7, "L7"}}},
        {"past the Ctrl+Z", 8, {}},
        {"far past the end", 1000000, {}},
    };
    for (const int block : kEdgeBlocks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            DataFileReader reader(block);
            ASSERT_TRUE(Done(reader.Open(WriteFile("start.txt", content), c.firstLine)));
            EXPECT_EQ(ReadNumbered(reader), c.records);
        }
    }
}

TEST_F(DataFileReaderTest, StartsNearTheEndOfAMillionLines) {
    // Each line holds its own number; the line ends take turns, so every
    // kind is counted many times over, across many read blocks.
    constexpr int kLines = 1000000;
    const char* const ends[] = {"\n", "\r\n", "\r"};
    QByteArray content;
    // Nine bytes is the longest line, the seven digits of 1000000 and its CR LF, so the array does
    // not have to grow while it is filled.
    content.reserve(kLines * 9);
    for (int line = 1; line <= kLines; ++line) {
        content += QByteArray::number(line);
        content += ends[line % 3];
    }
    // Two blank lines after the last number: kLines + 1 is then a line that exists but holds no
    // record.
    content += "\r\n\n";
    const QString path = WriteFile("million.txt", content);
    content.clear();

    DataFileReader reader;
    ASSERT_TRUE(Done(reader.Open(path, kLines - 2)));
    // The number in the record and the number the reader reports must agree, so a single line end
    // counted wrongly on the way would show as a shift.
    EXPECT_EQ(ReadNumbered(reader),
              (std::vector<Numbered>{
                  {kLines - 2, "999998"}, {kLines - 1, "999999"}, {kLines, "1000000"}}));
    ASSERT_TRUE(Done(reader.Open(path, kLines + 1)));
    EXPECT_TRUE(reader.AtEnd());
}

// A UTF-8 byte order mark counts only as the first three bytes of the file. There it is left out
// of the first record and sets Utf8; anywhere else, or incomplete, it is ordinary content and
// stays in the record.
TEST_F(DataFileReaderTest, PassesOverAByteOrderMarkAtTheStartOnly) {
    const QByteArray mark = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        QByteArray content;
        bool utf8;
        std::vector<Numbered> records;
    };
    // With two marks in a row the first is dropped and the second stays in front of the A. The two
    // bytes EF BB without BF have to come back as the start of the first record, although the
    // reader had to look at them to decide.
    const std::vector<Case> cases = {
        {"mark and records", mark + "A\r\nB", true, {{1, "A"}, {2, "B"}}},
        {"mark only", mark, true, {}},
        {"mark and blank lines", mark + "\r\n \n\r", true, {}},
        {"mark before blanks", mark + " \tA\n", true, {{1, "A"}}},
        {"mark and Ctrl+Z",
         mark + "\x1A"
                "A",
         true,
         {}},
        {"only the first mark is one", mark + mark + "A", true, {{1, mark + "A"}}},
        {"no mark", "A\n", false, {{1, "A"}}},
        {"begins like a mark",
         "\xEF\xBB"
         "A\n",
         false,
         {{1,
           "\xEF\xBB"
           "A"}}},
        {"first two bytes of a mark only", "\xEF\xBB", false, {{1, "\xEF\xBB"}}},
        {"first byte of a mark, then a line end",
         "\xEF\n\xBB\xBF",
         false,
         {{1, "\xEF"}, {2, "\xBB\xBF"}}},
        {"mark on the second line", "A\n" + mark + "B", false, {{1, "A"}, {2, mark + "B"}}},
        {"mark after a blank", " " + mark, false, {{1, mark}}},
    };
    for (const int block : kEdgeBlocks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            DataFileReader reader(block);
            ASSERT_TRUE(Done(reader.Open(WriteFile("marked.txt", c.content))));
            // Known right after Open, before a record is asked for, even with blocks of 1, where
            // the mark spans three blocks; reading to the end must not change it.
            EXPECT_EQ(reader.Utf8(), c.utf8);
            EXPECT_EQ(ReadNumbered(reader), c.records);
            EXPECT_EQ(reader.Utf8(), c.utf8);
        }
    }

    // The mark does not shift the start line, and it belongs to its file.
    DataFileReader reader(1);
    const QString marked = WriteFile("with.txt", mark + "A\nB\n");
    ASSERT_TRUE(Done(reader.Open(marked, 2)));
    EXPECT_TRUE(reader.Utf8());
    EXPECT_EQ(ReadNumbered(reader), (std::vector<Numbered>{{2, "B"}}));
    ASSERT_TRUE(Done(reader.Open(WriteFile("without.txt", "C\n"))));
    EXPECT_FALSE(reader.Utf8());
    ASSERT_TRUE(Done(reader.Open(marked)));
    reader.Close();
    // Closing clears the flag, and so does the failed open below; both times a marked file was
    // open just before.
    EXPECT_FALSE(reader.Utf8());
    ASSERT_TRUE(Done(reader.Open(marked)));
    EXPECT_FALSE(Done(reader.Open(m_dir.filePath("missing.txt"))));
    EXPECT_FALSE(reader.Utf8());
}

}  // namespace
}  // namespace kx518
