// The program's command line, through the installed program run as a child
// process: help, version and wrong arguments without any display, and a
// settings file given with --settings used by the report and by the window.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>

#include "operations/CardLedger.h"

namespace {

const QString kProgram = QStringLiteral(KX_PROGRAM_PATH);
const QString kVersionLine = QStringLiteral(KX_COMMAND " " KX_VERSION "\n");

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// No display, and a platform that would need one: were the program to touch
// the window system, it would abort instead of answering.
QProcessEnvironment WithoutDisplay(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    return environment;
}

ProgramRun RunProgram(const QStringList& arguments, const QProcessEnvironment& environment,
                      const QString& workingFolder = QString()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.start(kProgram, arguments);
    ProgramRun run;
    run.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("home")));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QProcessEnvironment environment() const { return WithoutDisplay(path("home")); }

    QTemporaryDir m_dir;
};

struct Case {
    QStringList arguments;
    int exitCode;
    QStringList inOut;  // each on standard output
    QStringList inErr;  // each on standard error
};

TEST_F(CommandLine, AnswersWithoutADisplay) {
    const QStringList everyOption = {"-h, --help", "-v, --version", "--settings <FILE>",
                                     "--lang <LANG>", "--show-settings"};
    const QList<Case> cases = {
        {{"--help"}, 0, QStringList{"Usage: "} + everyOption, {}},
        {{"-h"}, 0, QStringList{"Usage: "} + everyOption, {}},
        {{"--version"}, 0, {kVersionLine}, {}},
        {{"-v"}, 0, {kVersionLine}, {}},
        // Qt's own options are left to the window and do not stop the rest.
        {{"-platform", "offscreen", "-style=fusion", "--version"}, 0, {kVersionLine}, {}},
        {{"--bogus"}, 2, {}, {"Unknown option 'bogus'.", "--help"}},
        {{"--version", "-x"}, 2, {}, {"Unknown option 'x'."}},
        {{"stray"}, 2, {}, {"Unexpected argument 'stray'."}},
        {{"--settings"}, 2, {}, {"Missing value after '--settings'."}},
        {{"--settings="}, 2, {}, {"--settings is empty"}},
        {{"--lang", "en", "--version"}, 0, {kVersionLine}, {}},
        {{"--lang", "fr"}, 2, {}, {"Unknown language 'fr' for --lang: use zh or en."}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.join(' ').toStdString());
        const ProgramRun run = RunProgram(test.arguments, environment());
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, test.exitCode) << run.err.toStdString();
        for (const QString& text : test.inOut)
            EXPECT_TRUE(run.out.contains(text)) << run.out.toStdString();
        for (const QString& text : test.inErr)
            EXPECT_TRUE(run.err.contains(text)) << run.err.toStdString();
        // An answer goes to one stream only: help and version to standard
        // output, a refusal to standard error.
        if (test.exitCode == 0) {
            EXPECT_EQ(run.err, QString());
        } else {
            EXPECT_EQ(run.out, QString());
        }
    }
    EXPECT_EQ(RunProgram({"--version"}, environment()).out, kVersionLine);
}

// A settings file in a folder whose name is not UTF-8 (code page 936 bytes)
// cannot be named through Qt: the program says so instead of starting on
// the defaults of a file it never read.
TEST_F(CommandLine, SettingsPathThatIsNotUtf8IsRefused) {
    const QByteArray folder = QFile::encodeName(m_dir.path()) + "/\xB4\xC5";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    QFile file;
    const int fd = ::open((folder + "/till.ini").constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    ASSERT_GT(file.write("[Settings]\r\ncomname=COM3\r\n"), 0);
    file.close();

    // The shell hands the bytes over as they are; a QProcess argument could not.
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec \"$0\" --settings \"$(printf '%b' \"$1\")\" --show-settings"),
         kProgram, m_dir.path() + QStringLiteral("/\\0264\\0305/till.ini")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray());
    EXPECT_TRUE(process.readAllStandardError().contains("--settings is not valid UTF-8"));
}

TEST_F(CommandLine, ShowSettingsReportsTheFileGivenWithSettings) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("counter")));
    const QString settings = path("counter/till.ini");
    ASSERT_TRUE(WriteFile(
        settings, "[Settings]\r\ncomname=COM3\r\nlogdir=" + QFile::encodeName(path("logs")) +
                      "\r\n[Ports]\r\nCOM3=/dev/ttyUSB7\r\n"));

    // A relative name is taken from the working folder.
    const ProgramRun run = RunProgram({"--settings", "counter/till.ini", "--show-settings"},
                                      environment(), m_dir.path());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("settings file: %1\n"
                                      "port: COM3 /dev/ttyUSB7\n"
                                      "log folder: %2\n"
                                      "card ledger: %3\n")
                           .arg(settings, path("logs"), path("counter/kx518-cards.ledger")));

    // Without it, the usual file beside the program and its defaults.
    const ProgramRun usual = RunProgram({"--show-settings"}, environment(), m_dir.path());
    EXPECT_TRUE(usual.out.startsWith(
        QStringLiteral("settings file: %1/DuvivOzu.ini\n").arg(QFileInfo(kProgram).absolutePath())))
        << usual.out.toStdString();

    // A file that is there but cannot be read is said, with exit status 1.
    const ProgramRun folder =
        RunProgram({"--settings", path("counter"), "--show-settings"}, environment());
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_TRUE(folder.out.contains(QStringLiteral("cannot read %1: ").arg(path("counter"))))
        << folder.out.toStdString();
    // No ledger beside a settings file that was refused, nor among the
    // system's devices: the user's state folder has it.
    const QString stateLedger = path("home/state/kx518-card-utility/kx518-cards.ledger");
    EXPECT_TRUE(folder.out.contains(QStringLiteral("card ledger: %1\n").arg(stateLedger)))
        << folder.out.toStdString();
    const ProgramRun device =
        RunProgram({"--settings", "/dev/zero", "--show-settings"}, environment());
    EXPECT_TRUE(device.out.contains(QStringLiteral("card ledger: %1\n").arg(stateLedger)))
        << device.out.toStdString();
}

// The window reads the file too: the cards a crashed run left in the ledger
// beside it are saved at the start into the log folder the file names.
TEST_F(CommandLine, WindowUsesTheFileGivenWithSettings) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("counter")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("logs")));
    const QString settings = path("counter/till.ini");
    ASSERT_TRUE(
        WriteFile(settings, "[Settings]\nlogdir=" + QFile::encodeName(path("logs")) + "\n"));
    {
        kx518::CardLedger ledger(path("counter/kx518-cards.ledger"));
        kx518::LedgerContents found;
        ASSERT_TRUE(ledger.Open(&found).ok());
        for (const char* card : {"card NO.0001", "card NO.0002"}) {
            std::uint64_t number = 0;
            ASSERT_TRUE(ledger.Sent({QString::fromLatin1(card)}, &number).ok());
            ASSERT_TRUE(ledger.Written(number).ok());
        }
        ASSERT_TRUE(ledger.Settle().ok());
    }

    QProcess program;
    QProcessEnvironment offscreen = environment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(offscreen);
    program.start(kProgram, {"--settings", settings});
    ASSERT_TRUE(program.waitForStarted());
    const bool recovered = QTest::qWaitFor(
        [&] {
            const QFileInfoList logs = QDir(path("logs")).entryInfoList({"*.txt"}, QDir::Files);
            return !logs.isEmpty() && logs.constFirst().size() > 0;
        },
        30000);
    program.kill();
    program.waitForFinished(30000);
    ASSERT_TRUE(recovered) << program.readAllStandardError().toStdString();

    const QDir logs(path("logs"));
    const QStringList files = logs.entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile log(logs.filePath(files.constFirst()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("card NO.0001\r\ncard NO.0002\r\n"));
}

}  // namespace
