#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "device/Cp936.h"
#include "operations/CardLogFile.h"
#include "operations/CardLogRules.h"
#include "support/FileSizeLimit.h"
#include "support/WithoutRoot.h"

namespace kx518 {
namespace {

using kx518test::FileSizeLimit;

// Builds the expected text from the errno value at run time, because the wording of strerror
// depends on the platform and locale.
QString Reason(int savedErrno) {
    return QString::fromLocal8Bit(std::strerror(savedErrno));
}

// The marker keeps a file that cannot be opened distinct from an empty one, so a comparison with
// empty bytes cannot pass by accident.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return file.readAll();
}

// A fatal assertion needs a void function and leaves only this helper, not the calling test. The
// bytes are flushed when the QFile is destroyed on return.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    file.write(bytes);
}

// 9 s past 14:05 on 3 July 2025.
QDateTime When() {
    return QDateTime(QDate(2025, 7, 3), QTime(14, 5, 9));
}

TEST(CardLogFileName, RunsUnpaddedNumbersTogether) {
    struct Case {
        const char* name;
        QDateTime when;
        QString base;
    };
    // 3 July 2025, 14:05:09 gives 2025, 7, 3, 14, 5, 9 and so 2025731459. Without padding,
    // different times can share a name: 11 January and 1 November both start with 2025111.
    const std::vector<Case> cases = {
        {"afternoon", When(), "2025731459"},
        {"morning, two-digit month", QDateTime(QDate(2025, 12, 1), QTime(8, 5, 9)), "2025121859"},
        {"all two-digit", QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58)), "20251231235958"},
        {"midnight", QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)), "202611000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogFileBaseName(c.when), c.base);
    }
}

TEST(CardLogFileEncode, EndsEveryLineWithCrLfInCodePage936) {
    struct Case {
        const char* name;
        QStringList lines;
        QByteArray bytes;
    };
    // Each line, the last included, gets its own CR LF, so no lines give no bytes. The two Chinese
    // characters take two bytes each.
    const std::vector<Case> cases = {
        {"no lines", {}, ""},
        {"one line", {"Read OK"}, "Read OK\r\n"},
        {"empty line kept", {"A", "", "B"}, "A\r\n\r\nB\r\n"},
        {"Chinese text", {QString::fromUtf8("磁卡 0001")}, "\xB4\xC5\xBF\xA8 0001\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeLogLines(c.lines), c.bytes);
    }
}

// The list of cards that may be written is named so that nothing gathering
// the saved logs takes it for one: not "<digits>...", not ".txt".
TEST(MaybeWrittenFile, NamedSoNoGlobOfSavedLogsTakesIt) {
    struct Case {
        const char* name;
        int attempt;
        QString file;
    };
    const std::vector<Case> cases = {
        {"first", 1, QStringLiteral("可能已写的卡-2025731459.待核对")},
        {"a taken name", 2, QStringLiteral("可能已写的卡-2025731459-2.待核对")},
        {"third", 3, QStringLiteral("可能已写的卡-2025731459-3.待核对")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = MaybeWrittenFileName(When(), c.attempt);
        EXPECT_EQ(name, c.file);
        EXPECT_FALSE(QDir::match(QStringLiteral("*.txt"), name));
        EXPECT_FALSE(QDir::match(QStringLiteral("[0-9]*"), name));
        EXPECT_NE(name, LogFileName(When(), c.attempt));
    }
}

// Its bytes are a saved log's (code page 936, CR LF), after a first line
// that says what it holds and what to do, so it cannot be mistaken for a
// save of written cards.
TEST(MaybeWrittenFile, OpensWithWhatItHoldsThenTheCards) {
    const QStringList entries = {QStringLiteral("磁道1卡号:NO.0007"),
                                 QStringLiteral("磁道2卡号:7788")};
    const QByteArray bytes = MaybeWrittenFileBytes(entries);
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 4);  // three lines and nothing after the last CR LF
    EXPECT_TRUE(lines.constLast().isEmpty());
    const QString heading = FromCp936(lines.at(0).chopped(1));
    EXPECT_TRUE(heading.contains(QStringLiteral("不是卡号记录"))) << heading.toStdString();
    EXPECT_TRUE(heading.contains(QStringLiteral("读卡"))) << heading.toStdString();
    EXPECT_TRUE(heading.contains(QStringLiteral("重新写"))) << heading.toStdString();
    EXPECT_FALSE(heading.startsWith(QStringLiteral("磁道")));
    EXPECT_EQ(bytes.mid(lines.at(0).size() + 1), EncodeLogLines(entries));
    EXPECT_EQ(ToCp936(FromCp936(lines.at(0))), lines.at(0))
        << "the heading is all in code page 936";
    // No card, no list to read: the heading alone.
    EXPECT_EQ(MaybeWrittenFileBytes({}), lines.at(0) + '\n');
}

class CardLogFileSave : public ::testing::Test {
  protected:
    QString PathFor(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(CardLogFileSave, WritesTheEncodedLinesUnderTheTimeName) {
    const QStringList lines = {QString::fromUtf8("磁卡"), "0001"};
    const SaveResult result = SaveCardLog(m_dir.path(), When(), lines);
    ASSERT_TRUE(result.ok) << result.failure.Line().toStdString();
    EXPECT_EQ(result.path, PathFor("2025731459.txt"));
    EXPECT_EQ(ReadFile(result.path), EncodeLogLines(lines));
}

TEST_F(CardLogFileSave, EmptyLogGivesAnEmptyFile) {
    const SaveResult result = SaveCardLog(m_dir.path(), When(), {});
    ASSERT_TRUE(result.ok) << result.failure.Line().toStdString();
    // QFile reports size 0 for a missing file too, so existence has to be checked separately.
    EXPECT_TRUE(QFile::exists(result.path));
    EXPECT_EQ(QFile(result.path).size(), 0);
}

TEST_F(CardLogFileSave, TakenNamesGetTheNextSuffixAndStayUntouched) {
    WriteFile(PathFor("2025731459.txt"), "old base");
    WriteFile(PathFor("2025731459-2.txt"), "old second");
    WriteFile(PathFor("2025731459-4.txt"), "old fourth");

    // The files of earlier rounds stay in place. The first save fills the gap at -3; the second
    // then finds the base name and -2 to -4 taken and gets -5, the third -6.
    const std::vector<QString> expected = {"2025731459-3.txt", "2025731459-5.txt",
                                           "2025731459-6.txt"};
    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        const SaveResult result = SaveCardLog(m_dir.path(), When(), {name});
        ASSERT_TRUE(result.ok) << result.failure.Line().toStdString();
        EXPECT_EQ(result.path, PathFor(name));
        EXPECT_EQ(ReadFile(result.path), name.toLatin1() + "\r\n");
    }
    EXPECT_EQ(ReadFile(PathFor("2025731459.txt")), "old base");
    EXPECT_EQ(ReadFile(PathFor("2025731459-2.txt")), "old second");
    EXPECT_EQ(ReadFile(PathFor("2025731459-4.txt")), "old fourth");
}

TEST_F(CardLogFileSave, FailsWithTheSystemReasonWhenTheFolderIsUnusable) {
    WriteFile(PathFor("plain"), "x");
    struct Case {
        const char* name;
        QString folder;
        int reason;
    };
    // A missing folder and a regular file used as a folder fail with different errno values, so a
    // fixed message would not pass both.
    const std::vector<Case> cases = {
        {"missing folder", PathFor("missing"), ENOENT},
        {"folder is a file", PathFor("plain"), ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveResult result = SaveCardLog(c.folder, When(), {"A"});
        EXPECT_FALSE(result.ok);
        // The path that was tried is reported even though nothing was created.
        EXPECT_EQ(result.path, c.folder + "/2025731459.txt");
        EXPECT_EQ(result.failure.Line(), "cannot create " + result.path + ": " + Reason(c.reason));
    }
}

TEST_F(CardLogFileSave, FailsInAReadOnlyFolder) {
    const QString folder = PathFor("locked");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("locked"));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    SaveResult result;
    {
        // Root writes into read-only folders; the operator does not.
        const kx518test::WithoutRoot user(m_dir.path());
        ASSERT_EQ(user.error(), QString());
        result = SaveCardLog(folder, When(), {"A"});
    }
    // Deleting entries needs write permission on their folder, so this lets the temporary
    // directory be cleaned up even if the save did create a file.
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure.reason, Reason(EACCES));
}

TEST_F(CardLogFileSave, FailedWriteRemovesThePartialFile) {
    // Fifty lines of 10 characters plus CR LF make 600 bytes, well past the 100-byte limit below,
    // so the file can be created but not written in full.
    const QStringList lines(50, QStringLiteral("0123456789"));
    SaveResult result;
    {
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.active());
        result = SaveCardLog(m_dir.path(), When(), lines);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.path, PathFor("2025731459.txt"));
    EXPECT_EQ(result.failure.Line(), "cannot write " + result.path + ": " + Reason(EFBIG));
    EXPECT_FALSE(QFile::exists(result.path));
}

}  // namespace
}  // namespace kx518
