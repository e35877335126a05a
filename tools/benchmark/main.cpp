// Prints the figures that show the program keeps pace with the device:
// time per card against the protocol's own floor, CPU and memory per card,
// start-up time, browsing a huge data file, and the card log's size check.
// Runs the real main window on the simulated KX-518 over a pseudo-terminal,
// with the protocol's waits as the program uses them.
//
//   kxbench [--cards N] [--records N] [--big-file-mb N]

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/Application.h"
#include "app/Unit1.h"
#include "device/HexCodec.h"
#include "operations/DataFileReader.h"
#include "device/Timing.h"
#include "settings/SettingsFile.h"

using namespace kx518;

namespace {

double MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long CurrentRssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The simulated device as a child process, swiping at once after each command.
class Device {
public:
    explicit Device(const QString& link) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KX518SIM_PATH), {"--link", link, "--auto-swipe", "0"});
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            const QByteArray out = m_process.readAllStandardOutput();
            m_written += out.count("WROTE ");
            m_ready = m_ready || out.contains("READY ");
        });
        (void)QTest::qWaitFor([this] { return m_ready; }, 5000);
    }
    ~Device() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) m_process.kill();
    }
    int written() const { return m_written; }

private:
    QProcess m_process;
    bool m_ready = false;
    int m_written = 0;
};

// Answers the file dialog of a browse and closes message boxes.
class DialogAnswers : public QObject {
public:
    QString nextFile;
    DialogAnswers() {
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible()) continue;
                if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                    std::fprintf(stderr, "message: %s\n", qPrintable(box->text()));
                    box->done(QMessageBox::Ok);
                } else if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                    dialog->selectFile(nextFile);
                    static_cast<QDialog*>(dialog)->accept();
                }
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

struct RunFigures {
    int cards = 0;
    double wallMs = 0;
    double cpuMs = 0;
    double lineMsPerCard = 0;  // the frame's time on a 9600-baud line
};

// The frame's time on a 9600-baud line: 10 bits a byte.
double LineMs(const QByteArray& frameHex) { return PackHexBytes(frameHex).size() * 10.0 * 1000.0 / 9600.0; }

// The protocol's floor for one card is the frame's line time plus the fixed
// wait of the send. A pseudo-terminal takes the frame at once, so what the
// program adds shows as the time above the fixed wait alone.
void PrintRun(const char* name, const RunFigures& run) {
    const double perCard = run.wallMs / run.cards;
    const double fixedWait = ProtocolTiming().drainSettle.count();
    const double floor = run.lineMsPerCard + fixedWait;
    const double above = perCard - fixedWait;
    const double cpu = run.cpuMs / run.cards;
    std::printf("%-16s %4d cards: %6.1f ms/card; floor %5.1f ms (line %4.1f + fixed wait %5.1f); "
                "above the fixed wait %5.2f ms (%.2f%% of floor); cpu %5.2f ms/card (%.2f%% of floor)\n",
                name, run.cards, perCard, floor, run.lineMsPerCard, fixedWait, above, 100.0 * above / floor, cpu,
                100.0 * cpu / floor);
}

// Runs a plain event loop until done() holds. (QTest::qWaitFor sleeps 10 ms
// between rounds, which would add latency that the program does not have.)
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

RunFigures ConsecutiveRun(TForm1& form, Device& device, int cards) {
    form.TK2CheckBox->setChecked(true);
    form.TK2AutoIncCheckBox->setChecked(true);
    form.Track2Memo->setPlainText(QStringLiteral("NO.0001"));
    form.TK2StepEdit->setText(QStringLiteral("1"));
    form.WriteCountEdit->setText(QString::number(cards));
    const int before = device.written();
    RunFigures run;
    run.cards = cards;
    const double wall = MonotonicMs();
    const double cpu = CpuMs();
    form.BitBtn3Click();
    run.lineMsPerCard = LineMs(form.Op().WriteFrame);
    if (!WaitFor([&] { return form.st1->text().contains(QStringLiteral("写卡完毕")); }, cards * 2000))
        std::fprintf(stderr, "consecutive run did not finish: %d cards written\n", device.written() - before);
    run.wallMs = MonotonicMs() - wall;
    run.cpuMs = CpuMs() - cpu;
    form.TK2AutoIncCheckBox->setChecked(false);
    form.TK2CheckBox->setChecked(false);
    return run;
}

RunFigures FileRun(TForm1& form, Device& device, DialogAnswers& answers, const QString& path, int records) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (int i = 1; i <= records; ++i) file.write(QStringLiteral("REC%1\r\n").arg(i, 6, 10, QLatin1Char('0')).toLatin1());
    file.close();
    form.TK2CheckBox->setChecked(true);
    form.tk2filename->setChecked(true);
    answers.nextFile = path;
    form.tk2SbClick();
    const int before = device.written();
    RunFigures run;
    run.cards = records;
    const double wall = MonotonicMs();
    const double cpu = CpuMs();
    form.BitBtn3Click();
    run.lineMsPerCard = LineMs(form.Op().WriteFrame);
    if (!WaitFor([&] { return !form.tk2filename->isChecked(); }, records * 2000))
        std::fprintf(stderr, "data-file run did not finish: %d cards written\n", device.written() - before);
    run.wallMs = MonotonicMs() - wall;
    run.cpuMs = CpuMs() - cpu;
    return run;
}

void BigFile(TForm1& form, DialogAnswers& answers, const QString& path, int megabytes) {
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block;
        for (int i = 0; block.size() < (1 << 20); ++i) block += QByteArray("CARD-").append(QByteArray::number(i).rightJustified(10, '0')).append("\r\n");
        block.truncate(1 << 20);
        for (int i = 0; i < megabytes; ++i) file.write(block);
    }
    const long rssBefore = CurrentRssKb();
    form.TK2CheckBox->setChecked(true);
    form.tk2filename->setChecked(true);
    answers.nextFile = path;
    double start = MonotonicMs();
    form.tk2SbClick();
    const double browseMs = MonotonicMs() - start;
    const long rssAfterBrowse = CurrentRssKb();

    DataFileReader reader;
    reader.Open(path);
    reader.ReadRecord();
    constexpr int kAdvances = 100000;
    start = MonotonicMs();
    for (int i = 0; i < kAdvances && !reader.AtEnd(); ++i) reader.ReadRecord();
    const double advanceUs = (MonotonicMs() - start) * 1000.0 / kAdvances;
    std::printf("data file %d MB: browse %.2f ms, RSS %+ld kB; advance one record %.3f us (reader alone)\n",
                megabytes, browseMs, rssAfterBrowse - rssBefore, advanceUs);
    form.tk2filename->setChecked(false);
    form.TK2CheckBox->setChecked(false);
    QFile::remove(path);
}

void LogSizeCheck(TForm1& form) {
    form.SpeedButton1Click();  // an empty log to start from (saved to the temp folder)
    form.TK2CheckBox->setChecked(true);
    form.Track2Memo->setPlainText(QStringLiteral("6222020200112233445566778899"));
    double start = MonotonicMs();
    // Up to just under the limit: an entry fills several display lines, and at
    // 2000 the next check would save and empty the log.
    while (form.LogDisplayLines() < 1990) form.AddCardEntry();
    const double fillMs = MonotonicMs() - start;
    const int entries = form.Memo1->blockCount();
    constexpr int kChecks = 100000;
    start = MonotonicMs();
    for (int i = 0; i < kChecks; ++i) form.ApplyLogSizeRule();
    const double checkNs = (MonotonicMs() - start) * 1e6 / kChecks;
    std::printf("card log at %d display lines (%d entries): size check %.1f ns; one entry added %.1f us\n",
                form.LogDisplayLines(), entries, checkNs, fillMs * 1000.0 / entries);
    form.SpeedButton1Click();
    form.TK2CheckBox->setChecked(false);
}

// Child mode: report when the main window is on the screen.
int StartupProbe(int argc, char** argv) {
    const double entered = MonotonicMs();
    Application app(argc, argv);
    const double appMade = MonotonicMs();
    TForm1 form;
    const double formMade = MonotonicMs();
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    std::printf("EXPOSED %.3f\n", MonotonicMs());
    std::fprintf(stderr, "probe: app %.1f ms, window built %.1f ms, shown %.1f ms\n", appMade - entered,
                 formMade - appMade, MonotonicMs() - formMade);
    return 0;
}

void Startup(const QString& self) {
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        QProcess child;
        const double launched = MonotonicMs();
        child.start(self, {"--startup-probe"});
        child.waitForFinished(10000);
        const QByteArray out = child.readAllStandardOutput();
        const int at = out.indexOf("EXPOSED ");
        if (at >= 0) times.push_back(out.mid(at + 8).trimmed().toDouble() - launched);
    }
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    std::printf("start-up to main window shown: median %.1f ms (min %.1f, max %.1f, %zu runs, platform %s)\n",
                times[times.size() / 2], times.front(), times.back(), times.size(),
                qPrintable(QGuiApplication::platformName()));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--startup-probe") == 0) return StartupProbe(argc, argv);

    Application app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption cards("cards", "cards in the consecutive run", "N", "200");
    QCommandLineOption records("records", "records in the data-file run", "N", "200");
    QCommandLineOption bigFile("big-file-mb", "size of the huge data file", "MB", "1024");
    parser.addOptions({cards, records, bigFile});
    parser.addHelpOption();
    parser.process(app);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kx518"));
    Device device(link);
    QFile ini(dir.filePath(QStringLiteral("DuvivOzu.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Settings]\r\ncomname=COM1\r\nlogdir=" + dir.path().toUtf8() + "\r\n[Ports]\r\nCOM1=" +
              link.toUtf8() + "\r\n");
    ini.close();
    OverrideSettingsFilePathForTesting(ini.fileName());

    Startup(QCoreApplication::applicationFilePath());

    DialogAnswers answers;
    TForm1 form;
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    form.ToolButton5Click();
    if (!form.ComPort1->IsOpen()) {
        std::fprintf(stderr, "cannot open the simulated device\n");
        return 1;
    }
    const long rssStart = CurrentRssKb();
    PrintRun("consecutive run", ConsecutiveRun(form, device, parser.value(cards).toInt()));
    PrintRun("data-file run", FileRun(form, device, answers, dir.filePath("records.txt"), parser.value(records).toInt()));
    std::printf("cards the device wrote: %d; RSS %ld kB at start of runs, %ld kB after\n", device.written(), rssStart,
                CurrentRssKb());
    BigFile(form, answers, dir.filePath("huge.txt"), parser.value(bigFile).toInt());
    LogSizeCheck(form);
    std::printf("peak RSS of the process: %ld kB\n", PeakRssKb());
    return 0;
}
