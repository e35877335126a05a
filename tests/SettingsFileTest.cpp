#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/PortOpening.h"
#include "operations/CardTexts.h"
#include "settings/SettingsFile.h"
#include "support/Done.h"
#include "support/FileSizeLimit.h"
#include "support/WindowFixture.h"
#include "support/WithoutRoot.h"

namespace kx518 {
namespace {

using kx518test::FileSizeLimit;

QString Reason(int savedErrno) {
    return QString::fromLocal8Bit(std::strerror(savedErrno));
}

// Everything in a folder, hidden names included: a temporary file left
// behind shows here.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

QByteArray BytesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return file.readAll();
}

void PutFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        << file.errorString().toStdString();
    ASSERT_EQ(file.write(content), content.size());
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

    struct WriteCase {
        const char* name;
        std::optional<QByteArray> before;  // nullopt: no file
        QByteArray value;
        QByteArray after;
    };

    // Writes each case's value and compares the whole file. The reader must
    // then give the value back, or reader and writer disagree on the line.
    void CheckWrites(const std::vector<WriteCase>& cases) {
        for (const WriteCase& c : cases) {
            SCOPED_TRACE(c.name);
            SetFile(c.before);
            const Outcome written = WriteComName(IniPath(), c.value);
            if (!written.ok()) {
                ADD_FAILURE() << "not written: " << written.failure().Line().toStdString();
                continue;
            }
            EXPECT_EQ(FileBytes().toStdString(), c.after.toStdString());
            EXPECT_EQ(ReadComName(IniPath()).value.toStdString(), c.value.toStdString());
        }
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
        const SettingRead<QByteArray> read = ReadComName(IniPath());
        EXPECT_TRUE(read.ok) << read.failure.Line().toStdString();
        EXPECT_EQ(read.value, c.comName);
    }
}

// Only a missing file means the defaults. A file that is there but cannot be
// read gives every reader the system's reason and no value, so nothing runs
// on a port or folder the operator never chose.
TEST_F(SettingsFileTest, UnreadableFileIsReportedNotTakenAsMissing) {
    struct Case {
        const char* name;
        QString path;
        int reason;  // 0: the defaults, -1: the text below
        const char* text = nullptr;
    };
    QFile plain(m_dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.ini"));
    QFile locked(m_dir.filePath("locked.ini"));
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.write("[Settings]\ncomname=COM3\nlogdir=/srv/logs\n");
    locked.close();
    ASSERT_TRUE(locked.setPermissions(QFileDevice::WriteOwner));
    // Neither blocks the start nor fills the memory: a FIFO would wait for a
    // writer, /dev/zero never ends, and a file of megabytes is no settings.
    const QString fifo = m_dir.filePath("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile huge(m_dir.filePath("huge.ini"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("[Settings]\ncomname=COM3\n");
    huge.write(QByteArray(1024 * 1024, ';'));
    huge.close();
    const std::vector<Case> cases = {
        {"missing file", m_dir.filePath("missing.ini"), 0},
        {"folder of that name", m_dir.filePath("folder.ini"), EISDIR},
        {"beside a regular file taken for a folder", m_dir.filePath("plain/DuvivOzu.ini"), ENOTDIR},
        {"no read permission", locked.fileName(), EACCES},
        {"a FIFO", fifo, -1, "not a regular file"},
        {"a device that never ends", QStringLiteral("/dev/zero"), -1, "not a regular file"},
        {"far larger than a settings file", huge.fileName(), -1,
         "larger than 1048576 bytes, no settings file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingRead<QByteArray> comName;
        SettingRead<QString> device;
        SettingRead<QString> folder;
        {
            // Root reads a file without read permission; the operator does not.
            const kx518test::WithoutRoot user(m_dir.path());
            ASSERT_EQ(user.error(), QString());
            comName = ReadComName(c.path);
            device = DevicePathForPort(c.path, 2);
            folder = LogFolder(c.path);
        }
        if (c.reason == 0) {
            EXPECT_TRUE(comName.ok && device.ok && folder.ok);
            EXPECT_EQ(comName.value, "com1");
            EXPECT_EQ(device.value, "/dev/ttyS1");
            EXPECT_EQ(folder.value, QDir::homePath());
            continue;
        }
        EXPECT_FALSE(comName.ok);
        EXPECT_FALSE(device.ok);
        EXPECT_FALSE(folder.ok);
        const QString line = "cannot read " + c.path + ": " +
                             (c.text != nullptr ? QString::fromLatin1(c.text) : Reason(c.reason));
        EXPECT_EQ(comName.failure.Line(), line);
        EXPECT_EQ(device.failure.Line(), line);
        EXPECT_EQ(folder.failure.Line(), line);
        EXPECT_TRUE(comName.value.isEmpty());
        EXPECT_TRUE(device.value.isEmpty());
        EXPECT_TRUE(folder.value.isEmpty());
    }
    locked.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(SettingsFilePortNumber, TakesTheFourthAndLastCharacterAsADigit) {
    struct Case {
        const char* name;
        QByteArray comName;
        std::optional<int> port;
    };
    const std::vector<Case> cases = {
        {"uppercase", "COM3", 3},
        {"lowercase", "com3", 3},
        {"two digits", "COM12", std::nullopt},
        {"ten", "COM10", std::nullopt},
        {"ninety-nine", "COM99", std::nullopt},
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
        EXPECT_EQ(DevicePathForPort(IniPath(), c.port).value, c.device);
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
        EXPECT_EQ(LogFolder(IniPath()).value, c.folder);
    }
}

// A folder name typed on Linux is UTF-8; one typed on Windows is code page
// 936. Bytes that are not valid UTF-8 are read as the latter.
TEST_F(SettingsFileTest, LogFolderIsUtf8ElseCodePage936) {
    struct Case {
        const char* name;
        QByteArray value;
        QString folder;
    };
    const QString chinese = QStringLiteral("/srv/卡号记录");
    const QByteArray gbk = "/srv/\xBF\xA8\xBA\xC5\xBC\xC7\xC2\xBC";  // 卡号记录
    const QByteArray utf8 = chinese.toUtf8();
    const std::vector<Case> cases = {
        {"UTF-8", utf8, chinese},
        {"code page 936", gbk, chinese},
        // As UTF-8 these bytes are a sequence cut short at the end.
        {"code page 936 that starts like UTF-8", "/srv/\xE5\xA5", QStringLiteral("/srv/濂")},
        {"ASCII", "/srv/logs", "/srv/logs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFile("[Settings]\r\nlogdir=" + c.value + "\r\n");
        const SettingRead<QString> folder = LogFolder(IniPath());
        EXPECT_TRUE(folder.ok);
        EXPECT_EQ(folder.value, c.folder);
    }
}

TEST(SettingsFilePath, BesideTheExecutableUnlessOverridden) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    OverrideSettingsFilePathForTesting("/tmp/elsewhere/test.ini");
    EXPECT_EQ(SettingsFilePath(), "/tmp/elsewhere/test.ini");
    OverrideSettingsFilePathForTesting(QString());
    EXPECT_EQ(SettingsFilePath(), QCoreApplication::applicationDirPath() + "/DuvivOzu.ini");
}

// Where the file lives: beside a program in a folder the user may write (a
// build, a portable copy), else in the user's configuration folder, as for
// the installed program whose folder belongs to the system.
TEST(SettingsFileLocation, BesideAWritableProgramElseInTheUsersConfigFolder) {
    struct Case {
        const char* name;
        QString programFolder;
        bool writable;
        QString expected;
    };
    const QString config = "/home/op/.config";
    const std::vector<Case> cases = {
        {"build folder", "/home/op/src/build", true, "/home/op/src/build/DuvivOzu.ini"},
        {"portable copy", "/media/stick/kx", true, "/media/stick/kx/DuvivOzu.ini"},
        {"installed", "/usr/bin", false, "/home/op/.config/kx518-card-utility/DuvivOzu.ini"},
        {"copy in a read-only folder", "/media/cdrom", false,
         "/home/op/.config/kx518-card-utility/DuvivOzu.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        const FolderCheck check = [&](const QString& folder) {
            asked << folder;
            return c.writable;
        };
        EXPECT_EQ(SettingsFileLocation(c.programFolder, check, config), c.expected);
        EXPECT_EQ(asked, QStringList{c.programFolder});
    }
}

// The writability check itself; root writes a read-only folder regardless.
TEST(SettingsFileLocation, FolderWritableAsksTheSystem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(FolderWritable(dir.path()));
    EXPECT_FALSE(FolderWritable(dir.filePath("missing")));
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(FolderWritable(locked), ::geteuid() == 0);
    // The operator, who is not root, is told the truth.
    kx518test::WithoutRoot user(dir.path());
    ASSERT_EQ(user.error(), QString());
    EXPECT_FALSE(FolderWritable(locked));
    EXPECT_TRUE(FolderWritable(dir.path()));
}

// $XDG_CONFIG_HOME when set, else ~/.config; the program reads it at each
// look-up, so a test can move it.
class UserConfigFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        m_saved = qgetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        if (m_hadValue) {
            qputenv("XDG_CONFIG_HOME", m_saved);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    bool m_hadValue = false;
    QByteArray m_saved;
};

TEST_F(UserConfigFolderTest, FollowsXdgConfigHomeElseDotConfig) {
    qputenv("XDG_CONFIG_HOME", "/srv/op-config");
    EXPECT_EQ(UserConfigFolder(), "/srv/op-config");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserConfigFolder(), QDir::homePath() + "/.config");
}

// The first save in the user's configuration folder creates this program's
// folder there; a missing folder anywhere else stays missing, and the save
// then fails and says so.
TEST_F(UserConfigFolderTest, FirstSaveCreatesOnlyTheProgramsOwnFolder) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.filePath("config");  // missing as well
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const QString ini = SettingsFileLocation(
        "/usr/bin", [](const QString&) { return false; }, UserConfigFolder());
    ASSERT_EQ(ini, config + "/kx518-card-utility/DuvivOzu.ini");

    ASSERT_TRUE(Done(CreateUserSettingsFolder(ini)));
    ASSERT_TRUE(Done(WriteComName(ini, "COM2")));
    EXPECT_EQ(ReadComName(ini).value, "COM2");
    // Again, with the folder there: nothing to do.
    EXPECT_TRUE(Done(CreateUserSettingsFolder(ini)));

    const QString elsewhere = home.filePath("missing/DuvivOzu.ini");
    EXPECT_TRUE(Done(CreateUserSettingsFolder(elsewhere)));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("missing")));
    EXPECT_FALSE(Done(WriteComName(elsewhere, "COM2")));

    // A plain file where the configuration folder should be.
    QFile blocker(config);
    ASSERT_TRUE(QDir(config).removeRecursively());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Outcome blocked = CreateUserSettingsFolder(ini);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.failure().Line(),
              "cannot create " + config + "/kx518-card-utility: " + Reason(ENOTDIR));
}

TEST_F(SettingsFileTest, WriteChangesOnlyTheComNameValue) {
    const std::vector<WriteCase> cases = {
        {"file in SimpleIni's layout", FullFile("com1"), "COM5", FullFile("COM5")},
        {"spaces around equals", WithSpaces(FullFile("com1")), "COM5",
         WithSpaces(FullFile("COM5"))},
        {"CR LF", WithCrLf(FullFile("com1")), "COM5", WithCrLf(FullFile("COM5"))},
        {"UTF-8 BOM", "\xEF\xBB\xBF" + WithCrLf(FullFile("com1")), "COM5",
         "\xEF\xBB\xBF" + WithCrLf(FullFile("COM5"))},
        {"key in other case", "[settings]\nComName=com1\nlogdir=/x\n", "COM5",
         "[settings]\nComName=COM5\nlogdir=/x\n"},
        {"empty value filled", "[Settings]\ncomname=\n", "COM5", "[Settings]\ncomname=COM5\n"},
        {"blanks after an empty value", "[Settings]\ncomname = \t\n", "COM5",
         "[Settings]\ncomname = \tCOM5\n"},
        {"blanks around key and value", "[Settings]\n\tcomname\t=\t com1 \t\r\n", "COM5",
         "[Settings]\n\tcomname\t=\t COM5 \t\r\n"},
        {"no final line end", "[Settings]\ncomname=com1", "COM5", "[Settings]\ncomname=COM5"},
        {"lone CR line ends", "[Settings]\rcomname=com1\rlogdir=/x", "COM5",
         "[Settings]\rcomname=COM5\rlogdir=/x"},
        {"value in code page 936", "[Settings]\ncomname=com1\n", "COM\xB4\xC5",
         "[Settings]\ncomname=COM\xB4\xC5\n"},
        {"header in capitals, with blanks and a remark", "[ SETTINGS ] ; main\ncomname=com1\n",
         "COM5", "[ SETTINGS ] ; main\ncomname=COM5\n"},
        {"repeated key: the last one is read", "[Settings]\ncomname=com1\nComName=com2\nx=1\n",
         "COM5", "[Settings]\ncomname=com1\nComName=COM5\nx=1\n"},
        {"repeated section: the last comname is read",
         "[Settings]\ncomname=com1\n[Ports]\nCOM3=/dev/ttyUSB0\n[settings]\nComName = "
         "com2\nlogdir=/x\n",
         "COM5",
         "[Settings]\ncomname=com1\n[Ports]\nCOM3=/dev/ttyUSB0\n[settings]\nComName = "
         "COM5\nlogdir=/x\n"},
        {"comname elsewhere untouched",
         "comname=com7\n[Ports]\ncomname=com8\n[Settings]\n;comname=com9\ncomname=com1\n[Other]"
         "\ncomname=com6\n",
         "COM5",
         "comname=com7\n[Ports]\ncomname=com8\n[Settings]\n;comname=com9\ncomname=COM5\n[Other]"
         "\ncomname=com6\n"},
        // SimpleIni files the keys after a header without ']' under no
        // section that can be asked for.
        {"header without ']' ends the section", "[Settings]\ncomname=com1\n[Ports\ncomname=com2\n",
         "COM5", "[Settings]\ncomname=COM5\n[Ports\ncomname=com2\n"},
        {"header name on the line after '['", "[\nSettings]\ncomname=com1\n", "COM5",
         "[\nSettings]\ncomname=COM5\n"},
        {"bytes after a NUL are not read and stay",
         QByteArrayLiteral("[Settings]\ncomname=com1\0comname=com9\n"), "COM5",
         QByteArrayLiteral("[Settings]\ncomname=COM5\0comname=com9\n")},
    };
    CheckWrites(cases);
}

TEST_F(SettingsFileTest, WriteAddsWhatIsMissing) {
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray ports = "[Ports]\nCOM3=/dev/ttyUSB0\n";
    const std::vector<WriteCase> cases = {
        {"no file", std::nullopt, "COM2", "[Settings]\r\ncomname=COM2\r\n"},
        {"empty file", "", "COM2", "[Settings]\r\ncomname=COM2\r\n"},
        {"only a BOM", bom, "COM2", bom + "[Settings]\r\ncomname=COM2\r\n"},
        {"key missing", "[Settings]\nlogdir=/x\n\n; adapters\n" + ports, "COM2",
         "[Settings]\nlogdir=/x\ncomname=COM2\n\n; adapters\n" + ports},
        {"key missing, CR LF", WithCrLf("[Settings]\nlogdir=/x\n\n; adapters\n" + ports), "COM2",
         WithCrLf("[Settings]\nlogdir=/x\ncomname=COM2\n\n; adapters\n" + ports)},
        {"key missing, no key in the section", "[Settings]\n; none yet\n\n" + ports, "COM2",
         "[Settings]\ncomname=COM2\n; none yet\n\n" + ports},
        {"key missing, last line without line end", "[Settings]\nlogdir=/x", "COM2",
         "[Settings]\nlogdir=/x\ncomname=COM2\n"},
        {"key missing, header alone without line end", "[Settings]", "COM2",
         "[Settings]\r\ncomname=COM2\r\n"},
        {"key missing, section given twice",
         "[Settings]\nlogdir=/x\n" + ports + "[settings]\nname=a\n\n", "COM2",
         "[Settings]\nlogdir=/x\n" + ports + "[settings]\nname=a\ncomname=COM2\n\n"},
        {"key only commented out", "[Settings]\n;comname=COM9\nlogdir=/x\n", "COM2",
         "[Settings]\n;comname=COM9\nlogdir=/x\ncomname=COM2\n"},
        {"section missing", ports, "COM2", ports + "[Settings]\ncomname=COM2\n"},
        {"section missing, CR LF, no final line end", "[Ports]\r\nCOM3=/dev/ttyUSB0", "COM2",
         "[Ports]\r\nCOM3=/dev/ttyUSB0\r\n[Settings]\r\ncomname=COM2\r\n"},
        {"section missing, first line ends in LF", "; notes\n[Ports]\r\nCOM3=x\r\n", "COM2",
         "; notes\n[Ports]\r\nCOM3=x\r\n[Settings]\ncomname=COM2\n"},
        {"section missing, BOM and closing comment", bom + WithCrLf(ports + "; end\n"), "COM2",
         bom + WithCrLf(ports + "; end\n[Settings]\ncomname=COM2\n")},
        {"comname only outside Settings", "comname=COM9\n[Ports]\ncomname=COM8\n", "COM2",
         "comname=COM9\n[Ports]\ncomname=COM8\n[Settings]\ncomname=COM2\n"},
        {"Settings header without ']'", "[Settings\ncomname=com1\n", "COM2",
         "[Settings\ncomname=com1\n[Settings]\ncomname=COM2\n"},
        // SimpleIni would read the next line as the name of a lone '['.
        {"section goes before a lone '[' at the end", "[Ports]\nCOM3=x\n[ \n", "COM2",
         "[Ports]\nCOM3=x\n[Settings]\ncomname=COM2\n[ \n"},
        {"section goes before a NUL, where reading stops",
         QByteArrayLiteral("[Ports]\nCOM3=x\n\0[Settings]\ncomname=COM9\n"), "COM2",
         QByteArrayLiteral(
             "[Ports]\nCOM3=x\n[Settings]\ncomname=COM2\n\0[Settings]\ncomname=COM9\n")},
    };
    CheckWrites(cases);
}

// Comments after the last key, blank lines, lines without '=', a value in
// code page 936 and the spelling and spacing of every line stay.
TEST_F(SettingsFileTest, WriteKeepsEveryLineOfAHandWrittenFile) {
    const QByteArray handWritten =
        "; settings, kept by hand\n"
        "\n"
        "  [ settings ]  \n"
        "\n"
        "; the port\n"
        "ComName = com1\n"
        "   logdir\t=\t/srv/card logs   \n"
        "a line without an equals sign\n"
        "\n"
        "[Ports]\n"
        "COM3 = /dev/ttyUSB0\n"
        "\n"
        "\n"
        "\n"
        "[Other]\n"
        "k = \xB4\xC5\n"
        "note=a;b # not a comment\n"
        "; comments after the last key\n"
        "# stay too\n"
        "\n";
    auto withCom3 = [](QByteArray text) {
        return text.replace("ComName = com1", "ComName = COM3");
    };
    QByteArray noFinalLineEnd = handWritten;
    noFinalLineEnd.chop(2);
    const QByteArray bom = "\xEF\xBB\xBF";
    const std::vector<WriteCase> cases = {
        {"LF", handWritten, "COM3", withCom3(handWritten)},
        {"CR LF", WithCrLf(handWritten), "COM3", withCom3(WithCrLf(handWritten))},
        {"BOM and CR LF", bom + WithCrLf(handWritten), "COM3",
         bom + withCom3(WithCrLf(handWritten))},
        {"no final line end", noFinalLineEnd, "COM3", withCom3(noFinalLineEnd)},
    };
    CheckWrites(cases);
}

TEST_F(SettingsFileTest, WriteKeepsThePermissions) {
    SetFile(FullFile("com1"));
    const auto permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(IniPath(), permissions));
    const QFileDevice::Permissions before = QFile::permissions(IniPath());
    ASSERT_TRUE(Done(WriteComName(IniPath(), "COM2")));
    EXPECT_EQ(QFile::permissions(IniPath()), before);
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
        const Outcome written = WriteComName(c.path, "COM2");
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.failure().Line(), "cannot write " + c.path + ": " + Reason(c.reason));
    }
    EXPECT_EQ(QFile(plain.fileName()).size(), 0);
    EXPECT_TRUE(QFileInfo(m_dir.filePath("folder.ini")).isDir());
    EXPECT_EQ(Entries(m_dir.path()), (QStringList{"folder.ini", "plain"}))
        << "a temporary file was left behind";
}

TEST_F(SettingsFileTest, ProtectedFileOrFolderIsNotReplaced) {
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
        Outcome written;
        {
            // Root gets past file permissions; the operator does not.
            const kx518test::WithoutRoot user(m_dir.path());
            ASSERT_EQ(user.error(), QString());
            written = WriteComName(IniPath(), "COM2");
        }
        QFile::setPermissions(m_dir.path(), all);
        QFile::setPermissions(IniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.failure().reason, Reason(c.reason));
        EXPECT_EQ(FileBytes(), before);
    }
}

// A disk that fills up during the save: the write of the new bytes fails,
// and the settings file keeps every byte it had (or stays missing), the
// temporary file goes, and the reason is the system's. Once there is room
// again the same save goes through.
TEST_F(SettingsFileTest, AFullDiskLeavesTheFileAsItWas) {
    using Save = std::function<Outcome(const SettingsFiles&)>;
    struct Case {
        const char* name;
        std::optional<QByteArray> file;    // the file written; nullopt: none yet
        std::optional<QByteArray> beside;  // beside a write-protected program
        Save save;
    };
    const Save comName = [](const SettingsFiles& files) { return WriteComName(files, "COM2"); };
    const Save mapping = [](const SettingsFiles& files) {
        return WritePortDevice(files, 3, "/dev/ttyUSB1");
    };
    const std::vector<Case> cases = {
        {"port name over a file", FullFile("com1"), std::nullopt, comName},
        {"mapping over a file, CR LF", WithCrLf(FullFile("com1")), std::nullopt, mapping},
        {"port name, no file yet", std::nullopt, std::nullopt, comName},
        {"first save from the file beside the program", std::nullopt, FullFile("com1"), mapping},
    };
    const QString program = m_dir.filePath("program");
    const QString user = m_dir.filePath("user");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QDir().mkpath(user));
    const QString besidePath = program + "/DuvivOzu.ini";
    const QString userPath = user + "/DuvivOzu.ini";
    TakeSettingsMovedNotice();  // one an earlier test left
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(besidePath);
        QFile::remove(userPath);
        if (c.beside) PutFile(besidePath, *c.beside);
        if (c.file) PutFile(userPath, *c.file);
        const SettingsFiles files{c.beside ? besidePath : userPath, userPath};
        const QStringList programBefore = Entries(program);
        const QStringList userBefore = Entries(user);

        // Fewer bytes than any of the files written.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        const Outcome saved = c.save(files);
        limit.Lift();

        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.failure().Line(), "cannot write " + userPath + ": " + Reason(EFBIG));
        if (c.file) {
            EXPECT_EQ(BytesOf(userPath), *c.file);
        } else {
            EXPECT_FALSE(QFileInfo::exists(userPath));
        }
        if (c.beside) {
            EXPECT_EQ(BytesOf(besidePath), *c.beside);
        }
        EXPECT_EQ(Entries(program), programBefore);
        EXPECT_EQ(Entries(user), userBefore);
        EXPECT_EQ(TakeSettingsMovedNotice(), std::nullopt);

        ASSERT_TRUE(Done(c.save(files)));
        EXPECT_EQ(Entries(user).size(), 1);
        EXPECT_EQ(TakeSettingsMovedNotice(),
                  c.beside ? std::optional<QString>(userPath) : std::nullopt);
    }
}

// --- Settings beside a write-protected program ---

// Which file is read and which a save writes. The folder and file checks
// are the test's, so no folder has to be write-protected (root writes
// every folder).
TEST(SettingsFileLocations, ReadAndWrittenFileForEachProgramFolder) {
    struct Case {
        const char* name;
        bool writable;
        QStringList there;
        QString read;
        QString write;
    };
    const QString program = "/opt/kx518";
    const QString config = "/home/op/.config";
    const QString beside = "/opt/kx518/DuvivOzu.ini";
    const QString users = "/home/op/.config/kx518-card-utility/DuvivOzu.ini";
    const std::vector<Case> cases = {
        {"writable, file beside it", true, {beside}, beside, beside},
        {"writable, both files", true, {beside, users}, beside, beside},
        {"writable, neither", true, {}, beside, beside},
        {"not writable, file beside it", false, {beside}, beside, users},
        {"not writable, both files", false, {beside, users}, users, users},
        {"not writable, user's file only", false, {users}, users, users},
        {"not writable, neither", false, {}, users, users},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderCheck writable = [&](const QString& folder) {
            EXPECT_EQ(folder, program);
            return c.writable;
        };
        const FileCheck there = [&](const QString& path) { return c.there.contains(path); };
        const SettingsFiles files = LocateSettingsFiles(program, writable, config, there);
        EXPECT_EQ(files.read, c.read);
        EXPECT_EQ(files.write, c.write);
        EXPECT_EQ(SettingsFileLocation(program, writable, config), c.write);
    }
}

// Only "no such file" is missing: a file there but unreadable is read, and
// its reader says why.
TEST(SettingsFileLocations, FileThereAsksTheSystem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PutFile(dir.filePath("plain"), "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    struct Case {
        const char* name;
        QString path;
        bool there;
    };
    const std::vector<Case> cases = {
        {"file", dir.filePath("plain"), true},
        {"folder", dir.filePath("folder"), true},
        {"missing", dir.filePath("missing"), false},
        {"in a missing folder", dir.filePath("missing/DuvivOzu.ini"), false},
        {"under a plain file", dir.filePath("plain/DuvivOzu.ini"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileThere(c.path), c.there);
    }
}

class BesideAProtectedProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("program")));
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("config/kx518-card-utility")));
        TakeSettingsMovedNotice();
    }
    SettingsFiles Locate() const {
        return LocateSettingsFiles(
            m_dir.filePath("program"), [](const QString&) { return false; },
            m_dir.filePath("config"));
    }
    QString Beside() const { return m_dir.filePath("program/DuvivOzu.ini"); }
    QString Users() const { return m_dir.filePath("config/kx518-card-utility/DuvivOzu.ini"); }

    QTemporaryDir m_dir;
};

// The file beside the program applies, all of it, until the first save
// starts the user's file from its bytes; that file is then read and edited,
// and the one beside the program is left as it was.
TEST_F(BesideAProtectedProgramTest, FirstSaveCarriesOverEveryByte) {
    // Comments, other sections, a value in code page 936, CR LF and a BOM.
    const QByteArray beside = "\xEF\xBB\xBF" + WithCrLf(FullFile("com3"));
    PutFile(Beside(), beside);
    const SettingsFiles files = Locate();
    ASSERT_EQ(files.read, Beside());
    ASSERT_EQ(files.write, Users());
    EXPECT_EQ(ReadComName(files.read).value, "com3");
    EXPECT_EQ(DevicePathForPort(files.read, 3).value, "/dev/ttyUSB0");
    EXPECT_EQ(LogFolder(files.read).value, "/srv/card logs");

    // A save of two values, as the dialog makes: the mapping, then the port.
    ASSERT_TRUE(Done(WritePortDevice(files, 2, "/dev/ttyUSB1")));
    EXPECT_EQ(TakeSettingsMovedNotice(), Users());
    EXPECT_EQ(TakeSettingsMovedNotice(), std::nullopt) << "said once only";
    ASSERT_TRUE(Done(WriteComName(files, "COM2")));
    EXPECT_EQ(TakeSettingsMovedNotice(), std::nullopt);

    QByteArray expected = beside;
    expected.replace("comname=com3", "comname=COM2");
    expected.replace("com4=/dev/ttyACM0\r\n", "com4=/dev/ttyACM0\r\nCOM2=/dev/ttyUSB1\r\n");
    EXPECT_EQ(BytesOf(Users()).toStdString(), expected.toStdString());
    EXPECT_EQ(BytesOf(Beside()), beside);
    EXPECT_EQ(Entries(m_dir.filePath("config/kx518-card-utility")), QStringList{"DuvivOzu.ini"});

    const SettingsFiles after = Locate();
    EXPECT_EQ(after.read, Users());
    EXPECT_EQ(after.write, Users());
}

// Once the user has a file, the one beside the program no longer counts:
// not for reading, and not as the start of a save.
TEST_F(BesideAProtectedProgramTest, TheUsersFileWins) {
    PutFile(Beside(), FullFile("com3"));
    PutFile(Users(), "[Settings]\ncomname=COM6\n");
    const SettingsFiles files = Locate();
    EXPECT_EQ(files.read, Users());
    EXPECT_EQ(ReadComName(files.read).value, "COM6");
    EXPECT_EQ(LogFolder(files.read).value, QDir::homePath());

    // Even when handed the file beside the program to read.
    ASSERT_TRUE(Done(WriteComName(SettingsFiles{Beside(), Users()}, "COM7")));
    EXPECT_EQ(BytesOf(Users()), "[Settings]\ncomname=COM7\n");
    EXPECT_EQ(BytesOf(Beside()), FullFile("com3"));
    EXPECT_EQ(TakeSettingsMovedNotice(), std::nullopt);
}

// A file beside the program that cannot be read is not dropped by a save
// that starts the user's file without it.
TEST_F(BesideAProtectedProgramTest, AnUnreadableFileBesideTheProgramStopsTheSave) {
    ASSERT_TRUE(QDir().mkdir(Beside()));
    const SettingsFiles files = Locate();
    EXPECT_EQ(files.read, Beside());
    EXPECT_FALSE(ReadComName(files.read).ok);
    const Outcome written = WriteComName(files, "COM2");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.failure().Line(), "cannot read " + Beside() + ": " + Reason(EISDIR));
    EXPECT_FALSE(QFileInfo::exists(Users()));
    EXPECT_EQ(TakeSettingsMovedNotice(), std::nullopt);
}

// Blanks around the value would be trimmed by the reader.
TEST_F(SettingsFileTest, WriteRejectsValuesThatWouldNotReadBack) {
    SetFile(FullFile("com1"));
    for (const QByteArray& value :
         {QByteArray("COM2\n[Evil]"), QByteArray("COM2\r"), QByteArray("CO\0M2", 5),
          QByteArray(" COM2"), QByteArray("COM2\t")}) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_FALSE(Done(WriteComName(IniPath(), value)));
        EXPECT_EQ(FileBytes(), FullFile("com1"));
    }
}

// --- Mapping a COM name to a device: Ports/COMn, written like comname ---

struct PortWriteCase {
    const char* name;
    std::optional<QByteArray> before;  // nullopt: no file
    int comNumber;
    QString device;
    QByteArray after;
};

TEST_F(SettingsFileTest, WritePortDeviceChangesOrAddsOnlyThatMapping) {
    const QByteArray bom = "\xEF\xBB\xBF";
    const std::vector<PortWriteCase> cases = {
        {"mapping changed in SimpleIni's layout", FullFile("com1"), 3, "/dev/ttyUSB1",
         QByteArray(kFullFile).replace("COM3=/dev/ttyUSB0", "COM3=/dev/ttyUSB1")},
        {"key in other case", FullFile("com1"), 4, "/dev/ttyUSB1",
         QByteArray(kFullFile).replace("com4=/dev/ttyACM0", "com4=/dev/ttyUSB1")},
        {"mapping added after the section's last key", FullFile("com1"), 2, "/dev/ttyUSB1",
         QByteArray(kFullFile).replace("com4=/dev/ttyACM0\n",
                                       "com4=/dev/ttyACM0\nCOM2=/dev/ttyUSB1\n")},
        {"CR LF, spaces around equals", WithCrLf(WithSpaces(FullFile("com1"))), 3, "/dev/ttyUSB1",
         WithCrLf(WithSpaces(FullFile("com1"))).replace("/dev/ttyUSB0", "/dev/ttyUSB1")},
        {"BOM kept", bom + "[Ports]\r\nCOM1=/dev/ttyS0\r\n", 1, "/dev/ttyUSB0",
         bom + "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n"},
        {"blank mapping filled", "[Ports]\nCOM3=\n", 3, "/dev/ttyUSB0",
         "[Ports]\nCOM3=/dev/ttyUSB0\n"},
        {"COM31 is another key", "[Ports]\nCOM31=/dev/ttyUSB5\n", 3, "/dev/ttyUSB0",
         "[Ports]\nCOM31=/dev/ttyUSB5\nCOM3=/dev/ttyUSB0\n"},
        {"section given twice: the last mapping is read",
         "[Ports]\nCOM3=/dev/a\n[Settings]\ncomname=COM3\n[ports]\ncom3=/dev/b\n", 3,
         "/dev/ttyUSB0",
         "[Ports]\nCOM3=/dev/a\n[Settings]\ncomname=COM3\n[ports]\ncom3=/dev/ttyUSB0\n"},
        {"same key in Settings untouched", "[Settings]\nCOM3=/dev/x\ncomname=COM3\n", 3,
         "/dev/ttyUSB0", "[Settings]\nCOM3=/dev/x\ncomname=COM3\n[Ports]\nCOM3=/dev/ttyUSB0\n"},
        {"section added, CR LF", WithCrLf("[Settings]\ncomname=COM3\n; the end\n"), 3,
         "/dev/ttyUSB0",
         WithCrLf("[Settings]\ncomname=COM3\n; the end\n[Ports]\nCOM3=/dev/ttyUSB0\n")},
        {"no file", std::nullopt, 5, "/dev/serial/by-id/usb-FTDI_A5-if00-port0",
         "[Ports]\r\nCOM5=/dev/serial/by-id/usb-FTDI_A5-if00-port0\r\n"},
        {"path with blanks and non-ASCII inside", "[Ports]\n", 1, QStringLiteral("/tmp/我的 设备"),
         "[Ports]\nCOM1=" + QStringLiteral("/tmp/我的 设备").toUtf8() + "\n"},
    };
    for (const PortWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetFile(c.before);
        ASSERT_TRUE(Done(WritePortDevice(IniPath(), c.comNumber, c.device)));
        EXPECT_EQ(FileBytes().toStdString(), c.after.toStdString());
        // Reader and writer agree on the line: the port opens that device.
        EXPECT_EQ(DevicePathForPort(IniPath(), c.comNumber).value, c.device);
    }
}

TEST_F(SettingsFileTest, WritePortDeviceRefusesWhatWouldNotReadBack) {
    struct Case {
        const char* name;
        int comNumber;
        QString device;
    };
    const std::vector<Case> cases = {
        {"no port number", 0, "/dev/ttyUSB0"},
        {"empty path reads as no mapping", 3, ""},
        {"line break", 3, "/dev/ttyUSB0\n[Settings]"},
        {"NUL", 3, QString::fromLatin1("/dev/tty\0USB0", 13)},
        {"trailing blank", 3, "/dev/ttyUSB0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFile(FullFile("com1"));
        EXPECT_FALSE(Done(WritePortDevice(IniPath(), c.comNumber, c.device)));
        EXPECT_EQ(FileBytes(), FullFile("com1"));
    }
}

// An unreadable file is not replaced by one that holds only the mapping.
TEST_F(SettingsFileTest, WritePortDeviceLeavesAnUnreadableFileAlone) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("DuvivOzu.ini"));
    const Outcome written = WritePortDevice(IniPath(), 3, "/dev/ttyUSB0");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.failure().reason, Reason(EISDIR));
    EXPECT_TRUE(QFileInfo(IniPath()).isDir());
}

// --- What the open button does with a settings file it cannot read ---

class UnreadableSettingsWindow : public kx518test::WindowFixture {
  protected:
    // The settings file replaced by a folder of its name, which holds the
    // COM1 mapping no longer.
    void makeSettingsAFolder() {
        ASSERT_TRUE(QFile::remove(settingsPath()));
        ASSERT_TRUE(QDir().mkdir(settingsPath()));
    }

    // Presses "端口打开" and gives back what it wrote on standard error.
    std::string pressOpen() {
        ::testing::internal::CaptureStderr();
        click(form->ToolButton5);
        return ::testing::internal::GetCapturedStderr();
    }

    std::string readFailure() const {
        return "cannot read " + settingsPath().toStdString() + ": " + Reason(EISDIR).toStdString();
    }
    // What the window says of it: the file and the reason.
    QString saidOfIt() const {
        return texts::SettingsFileUnreadable(settingsPath(), Reason(EISDIR));
    }
};

// A window that starts on a settings file it cannot read says so at once,
// naming the file: a folder of its name, or a FIFO, which would hold the
// start until a writer came.
TEST_F(UnreadableSettingsWindow, StartSaysTheFileCannotBeRead) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        form.reset();
        ASSERT_TRUE(QFile::remove(settingsPath()) || QDir().rmdir(settingsPath()));
        if (fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(settingsPath()).constData(), 0600), 0);
        } else {
            ASSERT_TRUE(QDir().mkdir(settingsPath()));
        }
        ::testing::internal::CaptureStderr();
        form = std::make_unique<TForm1>();
        ::testing::internal::GetCapturedStderr();
        const QString panel = form->MainStatusBar->PanelText(2);
        EXPECT_TRUE(panel.contains(settingsPath())) << panel.toStdString();
        EXPECT_TRUE(panel.startsWith(
            texts::SettingsFileUnreadable(settingsPath(), QString()).section(settingsPath(), 0, 0)))
            << panel.toStdString();
    }
}

// Were the file taken as missing, COM1 would be tried on its default device
// (stderr would name /dev/ttyS0); the reason for the refusal shows it was not.
TEST_F(UnreadableSettingsWindow, OpenButtonOpensNoPortAndSaysWhy) {
    makeSettingsAFolder();
    const QString panel = form->MainStatusBar->PanelText(0);

    const std::string output = pressOpen();

    EXPECT_EQ(boxes->texts(), QStringList{saidOfIt()});
    EXPECT_FALSE(form->ComPort1->IsOpen());
    EXPECT_NE(output.find(readFailure()), std::string::npos) << output;
    EXPECT_EQ(output.find("cannot open"), std::string::npos) << output;
    EXPECT_FALSE(form->TK2CheckBox->isEnabled());
    EXPECT_EQ(form->MainStatusBar->PanelText(0), panel);
}

// A port opened while the file could be read stays open on its device: the
// refusal changes nothing the operator set up.
TEST_F(UnreadableSettingsWindow, OpenButtonLeavesAPortOpenedEarlierAlone) {
    openPort();  // which waits for the device to get the open's reset
    const QString panel = form->MainStatusBar->PanelText(0);
    makeSettingsAFolder();
    device->clearEvents();

    const std::string output = pressOpen();

    EXPECT_EQ(boxes->texts(), QStringList{saidOfIt()});
    EXPECT_NE(output.find(readFailure()), std::string::npos) << output;
    ASSERT_TRUE(form->ComPort1->IsOpen());
    EXPECT_EQ(form->MainStatusBar->PanelText(0), panel);
    click(form->ToolButton4);
    EXPECT_TRUE(device->waitForEvent(QStringLiteral("CMD status")));
    EXPECT_TRUE(device->events(QStringLiteral("PORT")).isEmpty());
}

}  // namespace
}  // namespace kx518
