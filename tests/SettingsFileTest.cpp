#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "settings/SettingsFile.h"

namespace kx518 {
namespace {

QString Reason(int savedErrno) {
    return QString::fromLocal8Bit(std::strerror(savedErrno));
}

QByteArray WithCrLf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

QByteArray WithSpaces(QByteArray text) {
    return text.replace("=", " = ");
}

// A file in the layout SimpleIni writes, so a save must reproduce every byte
// it does not change: comments, a second section, a Ports map, a value in
// code page 936 and names in mixed case.
const char kFullFile[] =
    "; KX-518 card utility\n"
    "; port and folders\n"
    "\n"
    "\n"
    "[Settings]\n"
    "comname=com1\n"
    "\n"
    "; saved card logs\n"
    "logdir=/srv/card logs\n"
    "\n"
    "\n"
    "; serial adapters\n"
    "[Ports]\n"
    "COM3=/dev/ttyUSB0\n"
    "com4=/dev/ttyACM0\n"
    "\n"
    "\n"
    "[Operator]\n"
    "Name=\xB4\xC5\xBF\xA8\n"
    "\n"
    "# kept too\n"
    "note=a;b # not a comment\n";

QByteArray FullFile(const char* comName) {
    return QByteArray(kFullFile).replace("comname=com1", QByteArray("comname=") + comName);
}

class SettingsFileTest : public ::testing::Test {
  protected:
    QString IniPath() const { return m_dir.filePath("DuvivOzu.ini"); }

    // Writes content to the settings file, or removes it for nullopt.
    void SetFile(const std::optional<QByteArray>& content) {
        QFile::remove(IniPath());
        if (!content) return;
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.write(*content);
    }

    QByteArray FileBytes() const {
        QFile file(IniPath());
        if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
        return file.readAll();
    }

    QTemporaryDir m_dir;
};

TEST_F(SettingsFileTest, ReadComNameFallsBackToCom1) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        QByteArray comName;
    };
    const std::vector<Case> cases = {
        {"missing file", std::nullopt, "com1"},
        {"empty file", "", "com1"},
        {"no Settings section", "[Ports]\ncomname=COM5\n", "com1"},
        {"no comname key", "[Settings]\nlogdir=/tmp\n", "com1"},
        {"uppercase value", "[Settings]\ncomname=COM3\n", "COM3"},
        {"lowercase value", "[Settings]\ncomname=com3\n", "com3"},
        {"two-digit port", "[Settings]\ncomname=COM12\n", "COM12"},
        {"names in other case, spaces", "[settings]\nComName = COM7\n", "COM7"},
        {"empty value is kept", "[Settings]\ncomname=\n", ""},
        {"full file", FullFile("COM2"), "COM2"},
        {"CR LF", WithCrLf("[Settings]\ncomname=COM4\n"), "COM4"},
        {"UTF-8 BOM and CR LF", "\xEF\xBB\xBF" + WithCrLf("[Settings]\ncomname=COM6\n"), "COM6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFile(c.file);
        EXPECT_EQ(ReadComName(IniPath()), c.comName);
    }
}

TEST_F(SettingsFileTest, UnreadableFileCountsAsMissing) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("DuvivOzu.ini"));
    EXPECT_EQ(ReadComName(IniPath()), "com1");
    EXPECT_EQ(LogFolder(IniPath()), QDir::homePath());
    EXPECT_EQ(DevicePathForPort(IniPath(), 2), "/dev/ttyS1");
}

TEST(SettingsFilePortNumber, TakesTheFourthCharacterAsADigit) {
    struct Case {
        const char* name;
        QByteArray comName;
        std::optional<int> port;
    };
    const std::vector<Case> cases = {
        {"uppercase", "COM3", 3},
        {"lowercase", "com3", 3},
        {"two digits", "COM12", 1},
        {"no digit", "COM", std::nullopt},
        {"letter", "COMx", std::nullopt},
        {"zero", "COM0", 0},
        {"nine", "COM9", 9},
        {"empty", "", std::nullopt},
        {"high byte", "COM\xB4", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortNumberFromComName(c.comName), c.port);
    }
}

TEST_F(SettingsFileTest, DevicePathComesFromPortsOrTtyS) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        int port;
        QString device;
    };
    const QByteArray ports = "[Ports]\nCOM3=/dev/ttyUSB0\ncom4=/dev/ttyACM0\nCOM0=/dev/ttyUSB9\n";
    const std::vector<Case> cases = {
        {"no file", std::nullopt, 3, "/dev/ttyS2"},
        {"no file, COM1", std::nullopt, 1, "/dev/ttyS0"},
        {"no file, COM12", std::nullopt, 12, "/dev/ttyS11"},
        {"mapped", ports, 3, "/dev/ttyUSB0"},
        {"mapped by lowercase key", ports, 4, "/dev/ttyACM0"},
        {"lowercase section", "[ports]\nCom3 = /dev/ttyUSB1\n", 3, "/dev/ttyUSB1"},
        {"other port unmapped", ports, 1, "/dev/ttyS0"},
        {"no number without mapping", std::nullopt, 0, ""},
        {"mapped number zero", ports, 0, "/dev/ttyUSB9"},
        {"mapping in another section ignored", "[Settings]\nCOM3=/dev/ttyUSB0\n", 3, "/dev/ttyS2"},
        {"blank mapping ignored", "[Ports]\nCOM3=\n", 3, "/dev/ttyS2"},
        {"COM31 is not COM3", "[Ports]\nCOM31=/dev/ttyUSB5\n", 3, "/dev/ttyS2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFile(c.file);
        EXPECT_EQ(DevicePathForPort(IniPath(), c.port), c.device);
    }
}

TEST_F(SettingsFileTest, LogFolderFallsBackToHome) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        QString folder;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, QDir::homePath()},
        {"no key", "[Settings]\ncomname=COM1\n", QDir::homePath()},
        {"empty value", "[Settings]\nlogdir=\n", QDir::homePath()},
        {"set", "[Settings]\nlogdir=/srv/logs\n", "/srv/logs"},
        {"with spaces inside", FullFile("COM1"), "/srv/card logs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFile(c.file);
        EXPECT_EQ(LogFolder(IniPath()), c.folder);
    }
}

TEST(SettingsFilePath, BesideTheExecutableUnlessOverridden) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    OverrideSettingsFilePathForTesting("/tmp/elsewhere/test.ini");
    EXPECT_EQ(SettingsFilePath(), "/tmp/elsewhere/test.ini");
    OverrideSettingsFilePathForTesting(QString());
    EXPECT_EQ(SettingsFilePath(), QCoreApplication::applicationDirPath() + "/DuvivOzu.ini");
}

TEST_F(SettingsFileTest, WriteChangesOnlyTheComNameValue) {
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    const std::vector<Case> cases = {
        {"full file", FullFile("com1"), FullFile("COM5")},
        {"spaces around equals kept", WithSpaces(FullFile("com1")), WithSpaces(FullFile("COM5"))},
        {"CR LF kept", WithCrLf(FullFile("com1")), WithCrLf(FullFile("COM5"))},
        {"UTF-8 BOM kept", "\xEF\xBB\xBF" + WithCrLf(FullFile("com1")),
         "\xEF\xBB\xBF" + WithCrLf(FullFile("COM5"))},
        {"key in other case updated in place", "[settings]\nComName=com1\nlogdir=/x\n",
         "[settings]\nComName=COM5\nlogdir=/x\n"},
        {"empty value filled", "[Settings]\ncomname=\n", "[Settings]\ncomname=COM5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFile(c.before);
        QString error;
        ASSERT_TRUE(WriteComName(IniPath(), "COM5", &error)) << error.toStdString();
        EXPECT_EQ(FileBytes(), c.after);
        EXPECT_EQ(ReadComName(IniPath()), "COM5");
    }
}

TEST_F(SettingsFileTest, WriteAddsWhatIsMissing) {
    struct Case {
        const char* name;
        std::optional<QByteArray> before;
        QByteArray after;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, "[Settings]\ncomname=COM2\n"},
        {"empty file", "", "[Settings]\ncomname=COM2\n"},
        {"key missing", "[Settings]\nlogdir=/x\n", "[Settings]\nlogdir=/x\ncomname=COM2\n"},
        {"section missing", "[Ports]\nCOM3=/dev/ttyUSB0\n",
         "[Ports]\nCOM3=/dev/ttyUSB0\n\n\n[Settings]\ncomname=COM2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFile(c.before);
        QString error;
        ASSERT_TRUE(WriteComName(IniPath(), "COM2", &error)) << error.toStdString();
        EXPECT_EQ(FileBytes(), c.after);
    }
}

// A file laid out by hand loses nothing but blank lines, which SimpleIni
// places its own way.
TEST_F(SettingsFileTest, WriteKeepsEveryLineOfAHandWrittenFile) {
    const QByteArray before =
        "; settings\n[Settings]\n; the port\ncomname = com1\nlogdir = /srv\n"
        "[Ports]\nCOM3 = /dev/ttyUSB0\n\n\n\n[Other]\nk = \xB4\xC5\n";
    SetFile(before);
    QString error;
    ASSERT_TRUE(WriteComName(IniPath(), "COM3", &error)) << error.toStdString();

    auto nonBlankLines = [](const QByteArray& bytes) {
        QList<QByteArray> lines = bytes.split('\n');
        lines.removeAll(QByteArray());
        return lines;
    };
    EXPECT_EQ(nonBlankLines(FileBytes()),
              nonBlankLines(QByteArray(before).replace("comname = com1", "comname = COM3")));
}

TEST_F(SettingsFileTest, WriteFailureLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        QString path;
        int reason;
    };
    QFile plain(m_dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.ini"));
    const std::vector<Case> cases = {
        {"folder cannot exist", m_dir.filePath("plain/DuvivOzu.ini"), ENOTDIR},
        {"folder missing", m_dir.filePath("missing/DuvivOzu.ini"), ENOENT},
        {"path is a folder", m_dir.filePath("folder.ini"), EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(WriteComName(c.path, "COM2", &error));
        EXPECT_EQ(error, Reason(c.reason));
    }
    EXPECT_EQ(QFile(plain.fileName()).size(), 0);
    EXPECT_TRUE(QFileInfo(m_dir.filePath("folder.ini")).isDir());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2)
        << "a temporary file was left behind";
}

TEST_F(SettingsFileTest, ProtectedFileOrFolderIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root gets past file permissions";
    struct Case {
        const char* name;
        QFileDevice::Permissions file;
        QFileDevice::Permissions folder;
        int reason;
    };
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const std::vector<Case> cases = {
        {"read-only file", QFileDevice::ReadOwner, all, EACCES},
        {"unreadable file", QFileDevice::WriteOwner, all, EACCES},
        {"read-only folder", QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         QFileDevice::ReadOwner | QFileDevice::ExeOwner, EACCES},
    };
    const QByteArray before = FullFile("com1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFile(before);
        QFile::setPermissions(IniPath(), c.file);
        QFile::setPermissions(m_dir.path(), c.folder);
        QString error;
        const bool written = WriteComName(IniPath(), "COM2", &error);
        QFile::setPermissions(m_dir.path(), all);
        QFile::setPermissions(IniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_FALSE(written);
        EXPECT_EQ(error, Reason(c.reason));
        EXPECT_EQ(FileBytes(), before);
    }
}

TEST_F(SettingsFileTest, WriteRejectsLineBreaksInTheValue) {
    SetFile(FullFile("com1"));
    for (const QByteArray& value :
         {QByteArray("COM2\n[Evil]"), QByteArray("COM2\r"), QByteArray("CO\0M2", 5)}) {
        SCOPED_TRACE(value.toStdString());
        QString error;
        EXPECT_FALSE(WriteComName(IniPath(), value, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(FileBytes(), FullFile("com1"));
    }
}

}  // namespace
}  // namespace kx518
