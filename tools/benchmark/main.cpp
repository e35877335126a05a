// Prints the figures that show the program keeps pace with the device:
// time per card against the protocol's own floor, CPU and memory per card,
// start-up time, browsing a huge data file, and the card log's size check.
// Runs the real main window on the simulated KX-518 over a pseudo-terminal,
// with the protocol's waits as the program uses them.
//
// --paced puts a 9600-baud line between them instead: the simulator carries
// bytes at line speed (replies in USB adapter bursts), the port counts its
// output as the UART would, and the figures are taken against the true floor
// (the frame's line time plus the settle), with the CPU the program spends a
// card (apart from the benchmark's own reading of the simulator), the clicks
// the window keeps waiting and the command queue's spacing. --run-only runs
// the consecutive run alone, for a profiler.
//
//   kxbench [--cards N] [--records N] [--big-file-mb N]
//   kxbench --paced [--cards N] [--records N] [--usb-latency MS] [--wait-seconds N]
//   kxbench --paced --run-only [--cards N]

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "app/Unit1.h"
#include "device/CommandQueue.h"
#include "device/Cp936.h"
#include "device/HexCodec.h"
#include "device/LineModel.h"
#include "device/Protocol.h"
#include "device/Report.h"
#include "device/SerialLink.h"
#include "device/Timing.h"
#include "operations/CardLedger.h"
#include "operations/DataFileReader.h"
#include "operations/WriteFrame.h"
#include "settings/SettingsFile.h"

using namespace kx518;

namespace {

// A clock's reading in milliseconds: the steady clock, or a thread's CPU time.
double ClockMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double MonotonicMs() {
    return ClockMs(CLOCK_MONOTONIC);
}

// CPU time of the calling thread.
double ThreadCpuMs() {
    return ClockMs(CLOCK_THREAD_CPUTIME_ID);
}

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Voluntary and forced context switches of the calling thread: how often it
// slept and woke.
long ThreadWakeUps() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// The card ledger's syncs to the disk, counted as they begin (on its worker).
std::atomic<long>& LedgerSyncs() {
    static std::atomic<long> syncs{0};
    return syncs;
}
void CountLedgerSyncs() {
    SetLedgerTraceForTesting([](const char* step) {
        if (qstrcmp(step, "sync") == 0) ++LedgerSyncs();
    });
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
// lineArguments pace its line (--baud, --usb-latency). Its event stream (a
// line for every burst the device takes in) is read on a thread of its own:
// that is the benchmark's work, not the program's, and its CPU is counted
// apart (ReaderCpuMs).
class Device {
  public:
    explicit Device(const QString& link, const QStringList& lineArguments = {}) {
        m_reader.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_reader,
            [this, link, lineArguments] {
                pthread_getcpuclockid(pthread_self(), &m_readerClock);
                m_process = new QProcess(&m_reader);
                m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                QObject::connect(m_process, &QProcess::readyReadStandardOutput, &m_reader,
                                 [this] { TakeEvents(); });
                m_process->start(QStringLiteral(KX518SIM_PATH),
                                 QStringList{"--link", link, "--auto-swipe", "0"} + lineArguments);
            },
            Qt::BlockingQueuedConnection);
        (void)QTest::qWaitFor([this] { return m_ready.load(); }, 5000);
    }
    ~Device() {
        QMetaObject::invokeMethod(
            &m_reader,
            [this] {
                m_process->closeWriteChannel();
                if (!m_process->waitForFinished(2000)) m_process->kill();
                delete m_process;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    int written() const { return m_written.load(); }
    // CPU the reading of the event stream took so far.
    double ReaderCpuMs() const { return ClockMs(m_readerClock); }
    // A setting, in force once the simulator confirms it.
    void Control(const QByteArray& line) {
        m_confirmed = false;
        QMetaObject::invokeMethod(
            &m_reader,
            [this, line] {
                m_awaiting = "OK " + line;
                m_process->write(line + '\n');
            },
            Qt::BlockingQueuedConnection);
        if (!QTest::qWaitFor([this] { return m_confirmed.load(); }, 2000))
            std::fprintf(stderr, "the simulator did not confirm: %s\n", line.constData());
    }

  private:
    // On the reader's thread: whole lines only, so no event is missed where
    // a read ends inside it.
    void TakeEvents() {
        m_pending += m_process->readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            if (line.startsWith("WROTE ")) ++m_written;
            if (line.startsWith("READY ")) m_ready = true;
            if (!m_awaiting.isEmpty() && line == m_awaiting) {
                m_awaiting.clear();
                m_confirmed = true;
            }
        }
    }

    QThread m_thread;
    QObject m_reader;               // lives on m_thread
    QProcess* m_process = nullptr;  // made, used and deleted on m_thread
    clockid_t m_readerClock{};
    QByteArray m_pending;   // the reader's: an event line not yet whole
    QByteArray m_awaiting;  // the reader's: the confirmation Control waits for
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_confirmed{false};
    std::atomic<int> m_written{0};
};

// Answers the file dialog of a browse and closes message boxes.
class DialogAnswers : public QObject {
  public:
    QString nextFile;
    // Polls for boxes and dialogs every 2 ms while Expect() is in force, else
    // once a second: a poll every 2 ms during the runs would count as the
    // program's CPU, but a box that should not come must still not stop the
    // run.
    void Expect(bool expect) { m_timer.setInterval(expect ? 2 : 1000); }
    DialogAnswers() {
        m_timer.setInterval(1000);
        m_timer.start();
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
    }

  private:
    QTimer m_timer;
};

// Stands in for the operator's clicks while the window works: a 1 ms timer
// whose rounds run only when the window's thread is free. A gap between two
// rounds is time a click would have waited. The thread's own CPU time in
// each gap tells the window's work from a machine that did not run it (a
// busy host preempts a virtual machine for tens of milliseconds now and
// then, with the window idle: PacedRuns measures that too).
class ClickProbe {
  public:
    ClickProbe() {
        m_probe.setTimerType(Qt::PreciseTimer);
        m_probe.setInterval(1);
        QObject::connect(&m_probe, &QTimer::timeout, [this] { Round(); });
        Round();
        m_probe.start();
    }
    struct Figures {
        double seconds = 0;
        double blockedPercent = 0;  // gaps over kBlockedAfterMs, of the whole time
        double longestMs = 0;       // the longest a click waited
        double longestRanMs = 0;    // of that gap, the window's thread ran this long
        double longestWorkMs = 0;   // the most the window's thread ran within one gap
        double meanMs = 0;          // a click at a random moment waits out the rest of its gap
        size_t blocks = 0;
    };
    Figures Stop() {
        m_probe.stop();
        Round();  // a block still running at the end counts too
        Figures figures;
        double blocked = 0, meanWaitSum = 0;
        for (size_t i = 1; i < m_rounds.size(); ++i) {
            const double gap = m_rounds[i].wallMs - m_rounds[i - 1].wallMs;
            const double ran = m_rounds[i].cpuMs - m_rounds[i - 1].cpuMs;
            meanWaitSum += gap * gap / 2;
            if (gap > figures.longestMs) {
                figures.longestMs = gap;
                figures.longestRanMs = ran;
            }
            figures.longestWorkMs = std::max(figures.longestWorkMs, ran);
            if (gap > kBlockedAfterMs) {
                blocked += gap;
                ++figures.blocks;
            }
        }
        const double total = m_rounds.back().wallMs - m_rounds.front().wallMs;
        figures.seconds = total / 1000;
        figures.blockedPercent = total > 0 ? 100.0 * blocked / total : 0;
        figures.meanMs = total > 0 ? meanWaitSum / total : 0;
        return figures;
    }
    static constexpr double kBlockedAfterMs = 5.0;  // a gap this long is no scheduling noise

  private:
    struct Mark {
        double wallMs;
        double cpuMs;  // of the window's thread
    };
    void Round() { m_rounds.push_back({MonotonicMs(), ThreadCpuMs()}); }
    QTimer m_probe;
    std::vector<Mark> m_rounds;
};

void PrintClicks(const char* during, const ClickProbe::Figures& clicks) {
    std::printf(
        "  clicks during %-16s %5.1f s: window blocked %5.2f%% of the time (%zu gaps over "
        "%.0f ms); longest click wait %5.1f ms (the window's thread ran %4.1f ms of it); the "
        "window's longest work between two rounds %4.1f ms; mean click wait %5.2f ms\n",
        during, clicks.seconds, clicks.blockedPercent, clicks.blocks, ClickProbe::kBlockedAfterMs,
        clicks.longestMs, clicks.longestRanMs, clicks.longestWorkMs, clicks.meanMs);
}

struct RunFigures {
    int cards = 0;
    double wallMs = 0;
    double cpuMs = 0;        // the program's: the process less the benchmark's reader
    double readerCpuMs = 0;  // the benchmark's reading of the simulator's events
    double windowCpuMs = 0;  // of that, the window's thread
    long wakeUps = 0;        // of the window's thread
    long ledgerSyncs = 0;
    double lineMsPerCard = 0;  // the frame's time on a 9600-baud line
    // From the first write frame of the run to the last, over the frames
    // between: a card's time on the line, without the run's start and end.
    double frameSpacingMs = 0;
    ClickProbe::Figures clicks;
};

// What a run costs, from its start to Stop: time, the program's CPU apart
// from the benchmark's reader, the window's wake-ups and the ledger's syncs.
class RunMeter {
  public:
    RunMeter(const TForm1& form, const Device& device) : m_device(device) {
        const QByteArray frameStart = QByteArray::fromHex(kWriteFrameStart);
        m_frames = QObject::connect(form.Commands(), &CommandQueue::CommandSent,
                                    [this, frameStart](const QByteArray& command) {
                                        if (command.startsWith(frameStart))
                                            m_frameTimes.push_back(MonotonicMs());
                                    });
    }
    ~RunMeter() { QObject::disconnect(m_frames); }
    RunMeter(const RunMeter&) = delete;
    RunMeter& operator=(const RunMeter&) = delete;
    void Stop(RunFigures* run) const {
        if (m_frameTimes.size() > 1)
            run->frameSpacingMs =
                (m_frameTimes.back() - m_frameTimes.front()) / double(m_frameTimes.size() - 1);
        run->wallMs = MonotonicMs() - m_wall;
        run->readerCpuMs = m_device.ReaderCpuMs() - m_readerCpu;
        run->cpuMs = CpuMs() - m_cpu - run->readerCpuMs;
        run->windowCpuMs = ThreadCpuMs() - m_windowCpu;
        run->wakeUps = ThreadWakeUps() - m_wakeUps;
        run->ledgerSyncs = LedgerSyncs() - m_ledgerSyncs;
    }

  private:
    const Device& m_device;
    const double m_wall = MonotonicMs();
    const double m_cpu = CpuMs();
    const double m_readerCpu = m_device.ReaderCpuMs();
    const double m_windowCpu = ThreadCpuMs();
    const long m_wakeUps = ThreadWakeUps();
    const long m_ledgerSyncs = LedgerSyncs();
    std::vector<double> m_frameTimes;
    QMetaObject::Connection m_frames;
};

// The frame's time on a 9600-baud line: 10 bits a byte.
double LineMs(const QByteArray& frameHex) {
    return PackHexBytes(frameHex).size() * 10.0 * 1000.0 / 9600.0;
}

// The protocol's floor for one card is the frame's line time plus the fixed
// wait of the send. A pseudo-terminal takes the frame at once, so what the
// program adds shows as the time above the fixed wait alone.
void PrintRun(const char* name, const RunFigures& run) {
    const double perCard = run.wallMs / run.cards;
    const double fixedWait = ProtocolTiming().drainSettle.count();
    const double floor = run.lineMsPerCard + fixedWait;
    const double above = perCard - fixedWait;
    const double cpu = run.cpuMs / run.cards;
    std::printf(
        "%-16s %4d cards: %6.1f ms/card; floor %5.1f ms (line %4.1f + fixed wait %5.1f); "
        "above the fixed wait %5.2f ms (%.2f%% of floor); cpu %5.2f ms/card (%.2f%% of floor; "
        "the benchmark's reader %4.2f more)\n",
        name, run.cards, perCard, floor, run.lineMsPerCard, fixedWait, above, 100.0 * above / floor,
        cpu, 100.0 * cpu / floor, run.readerCpuMs / run.cards);
}

// Runs a plain event loop until done() holds. (QTest::qWaitFor sleeps 10 ms
// between rounds, which would add latency that the program does not have.)
// done() is asked after every chunk the window handles and every command it
// sends, and otherwise seldom: a frequent check of its own would wake the
// window's thread and count as the program's CPU.
bool WaitFor(const TForm1& form, const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    auto check = [&] {
        if (done()) loop.quit();
    };
    QTimer fallback;
    fallback.setInterval(1000);
    QObject::connect(&fallback, &QTimer::timeout, &loop, check);
    // Queued after the window's own handling of the chunk.
    QObject::connect(form.ComPort1, &SerialLink::ChunkReceived, &loop, check, Qt::QueuedConnection);
    QObject::connect(form.Commands(), &CommandQueue::CommandSent, &loop, check,
                     Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    fallback.start();
    if (!done()) loop.exec();
    return done();
}

// The same run on a paced line, against its true floor: the frame's time on
// the line plus the settle after it. A card's time is the spacing of the
// run's frames: the time from the press to the last reply also holds the
// first frame's wait for the line and lacks the last card's settle, which
// skews a short run either way.
void PrintPacedRun(const char* name, const RunFigures& run) {
    const double perCard = run.frameSpacingMs > 0 ? run.frameSpacingMs : run.wallMs / run.cards;
    const double settle = ProtocolTiming().drainSettle.count();
    const double floor = run.lineMsPerCard + settle;
    const double above = perCard - floor;
    const double cpu = run.cpuMs / run.cards;
    std::printf(
        "  %-14s %4d cards: %6.2f ms/card frame to frame (%.1f from the press to the last "
        "reply); true floor %5.1f ms (line %4.1f + settle %5.1f); above the floor %5.2f ms "
        "(%.2f%%)\n"
        "  %-14s cpu %5.2f ms/card: the window's thread %4.2f, the program's other threads %4.2f "
        "(the benchmark's reader of the simulator %4.2f more); the window's thread woke %4.1f "
        "times a card; the card ledger synced %4.2f times a card\n",
        name, run.cards, perCard, run.wallMs / run.cards, floor, run.lineMsPerCard, settle, above,
        100.0 * above / floor, "", cpu, run.windowCpuMs / run.cards,
        (run.cpuMs - run.windowCpuMs) / run.cards, run.readerCpuMs / run.cards,
        double(run.wakeUps) / run.cards, double(run.ledgerSyncs) / run.cards);
}

// The frame of the card track 1 memo's data, as the next card gets it.
QByteArray FrameOfTrack1(const TForm1& form) {
    return BuildTrackFrame(ToCp936(form.Track2Memo->toPlainText()), std::nullopt);
}

RunFigures ConsecutiveRun(TForm1& form, Device& device, int cards, bool probeClicks = false) {
    form.TK2CheckBox->setChecked(true);
    form.TK2AutoIncCheckBox->setChecked(true);
    form.Track2Memo->setPlainText(QStringLiteral("NO.0001"));
    form.TK2StepEdit->setText(QStringLiteral("1"));
    form.WriteCountEdit->setText(QString::number(cards));
    const int before = device.written();
    RunFigures run;
    run.cards = cards;
    RunMeter meter(form, device);
    run.lineMsPerCard = LineMs(FrameOfTrack1(form));
    // The probe's own wake-ups cost CPU: runs that count it go without.
    std::optional<ClickProbe> clicks;
    if (probeClicks) clicks.emplace();
    form.BitBtn3Click();
    if (!WaitFor(
            form, [&] { return form.st1->text().contains(QStringLiteral("写卡完毕")); },
            cards * 2000))
        std::fprintf(stderr, "consecutive run did not finish: %d cards written\n",
                     device.written() - before);
    meter.Stop(&run);
    if (clicks) run.clicks = clicks->Stop();
    form.TK2AutoIncCheckBox->setChecked(false);
    form.TK2CheckBox->setChecked(false);
    return run;
}

RunFigures FileRun(TForm1& form, Device& device, DialogAnswers& answers, const QString& path,
                   int records, bool probeClicks = false) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (int i = 1; i <= records; ++i)
        file.write(QStringLiteral("REC%1\r\n").arg(i, 6, 10, QLatin1Char('0')).toLatin1());
    file.close();
    form.TK2CheckBox->setChecked(true);
    form.tk2filename->setChecked(true);
    answers.nextFile = path;
    answers.Expect(true);
    form.tk2SbClick();
    answers.Expect(false);
    const int before = device.written();
    RunFigures run;
    run.cards = records;
    RunMeter meter(form, device);
    run.lineMsPerCard = LineMs(FrameOfTrack1(form));
    // The probe's own wake-ups cost CPU: runs that count it go without.
    std::optional<ClickProbe> clicks;
    if (probeClicks) clicks.emplace();
    form.BitBtn3Click();
    if (!WaitFor(
            form, [&] { return !form.tk2filename->isChecked(); }, records * 2000))
        std::fprintf(stderr, "data-file run did not finish: %d cards written\n",
                     device.written() - before);
    meter.Stop(&run);
    if (clicks) run.clicks = clicks->Stop();
    return run;
}

// Lets the window's event loop run for seconds, the probe's rounds with it.
ClickProbe::Figures ProbeClicksFor(int seconds) {
    ClickProbe clicks;
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return clicks.Stop();
}

// How the window answers while it waits for the card of a write: once a
// tick it sends a status request, which leaves through the queue; the window
// handles input while the request crosses the line and the device settles.
void WriteWait(TForm1& form, Device& device, int seconds) {
    device.Control("auto off");  // the card never comes
    form.TK2CheckBox->setChecked(true);
    form.Track2Memo->setPlainText(QStringLiteral("NO.0001"));
    form.BitBtn3Click();
    PrintClicks("a write wait", ProbeClicksFor(seconds));
    form.ToolButton3Click();  // the operator gives up: reset, nothing armed
    (void)WaitFor(
        form, [&] { return form.Commands()->Idle(); }, 5000);
    form.TK2CheckBox->setChecked(false);
    device.Control("auto 0");
}

// The queue alone, without the card handling around it: 12-byte commands (six
// resets, which the device does not answer) one after another, each against
// its line time plus the settle.
void QueueAlone(TForm1& form, int sends) {
    const QByteArray command = QByteArray("1B30").repeated(6);
    const double floor = LineMs(command) + ProtocolTiming().drainSettle.count();
    std::vector<double> left;
    const auto connection = QObject::connect(form.Commands(), &CommandQueue::CommandSent,
                                             [&] { left.push_back(MonotonicMs()); });
    for (int i = 0; i < sends; ++i) form.SendCommand(command);
    (void)WaitFor(
        form, [&] { return form.Commands()->Idle(); }, sends * 1000);
    QObject::disconnect(connection);
    double shortest = 1e9, total = 0;
    for (size_t i = 1; i < left.size(); ++i) {
        shortest = std::min(shortest, left[i] - left[i - 1]);
        total += left[i] - left[i - 1];
    }
    if (left.size() < 2) return;
    std::printf(
        "  the queue alone  %4d sends: %6.2f ms apart on average, %6.2f at the least; floor "
        "%5.1f ms (line + settle); above the floor %.2f ms\n",
        sends, total / double(left.size() - 1), shortest, floor,
        total / double(left.size() - 1) - floor);
}

// What this machine charges a card before the program does any work: the
// window's thread woken three times a card (the settle's end sends the
// frame, the line is empty, the reply comes) with nothing to do, and a
// thread woken after each quiet to sync one record the size of a card's to
// the disk. On a virtual machine a wake after a quiet costs tens of
// microseconds of CPU by itself.
void MachineFloor(const QString& folder, int cards) {
    const int settle = int(ProtocolTiming().drainSettle.count());
    const int steps[] = {settle + 13 - 33, 13, 20};  // a card's wakes: 213 ms in all
    double windowMs = 0;
    {
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        int wake = 0;
        double start = 0;
        // The first card's three wakes warm up; the next cards' are counted.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (++wake == 3) start = ThreadCpuMs();
            if (wake == 3 * (cards + 1)) {
                windowMs = ThreadCpuMs() - start;
                loop.quit();
                return;
            }
            timer.start(steps[wake % 3]);
        });
        timer.start(steps[0]);
        loop.exec();
    }
    double syncMs = 0;
    std::thread syncer([&] {
        QFile file(folder + QStringLiteral("/floor.bin"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(file.fileName()));
            return;
        }
        const QByteArray record(63, 'S');  // a card's "written" and next "sent"
        const double start = ThreadCpuMs();
        for (int card = 0; card < cards; ++card) {
            std::this_thread::sleep_for(std::chrono::milliseconds(213));
            file.write(record);
            file.flush();
            ::fdatasync(file.handle());
        }
        syncMs = ThreadCpuMs() - start;
        file.remove();
    });
    syncer.join();
    std::printf(
        "  the machine's floor a card (%d cards): the window's thread woken three times with "
        "nothing to do %4.2f ms; a thread woken to sync one record %4.2f ms; together %4.2f ms\n",
        cards, windowMs / cards, syncMs / cards, (windowMs + syncMs) / cards);
}

// The consecutive run with the window hidden: what is left without painting.
void HiddenRun(TForm1& form, Device& device, int cards) {
    form.hide();
    PrintPacedRun("window hidden", ConsecutiveRun(form, device, cards));
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
}

// The paced figures: runs against the true floor, with the clicks the
// window would have kept waiting meanwhile.
void PacedRuns(TForm1& form, Device& device, DialogAnswers& answers, const QString& records,
               int cards, int recordCount, int waitSeconds) {
    PrintPacedRun("consecutive run", ConsecutiveRun(form, device, cards));
    PrintPacedRun("data-file run", FileRun(form, device, answers, records, recordCount));
    PrintClicks("a run", ConsecutiveRun(form, device, std::max(cards / 2, 1), true).clicks);
    PrintClicks("a data-file run",
                FileRun(form, device, answers, records, std::max(recordCount / 2, 1), true).clicks);
    WriteWait(form, device, waitSeconds);
    // The machine's own share: the same probe with nothing to do.
    PrintClicks("an idle window", ProbeClicksFor(waitSeconds));
    QueueAlone(form, 50);
    MachineFloor(QFileInfo(records).path(), std::max(cards / 4, 10));
    HiddenRun(form, device, std::max(cards / 2, 1));
    std::fflush(stdout);
}

void BigFile(TForm1& form, DialogAnswers& answers, const QString& path, int megabytes) {
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block;
        for (int i = 0; block.size() < (1 << 20); ++i)
            block += QByteArray("CARD-")
                         .append(QByteArray::number(i).rightJustified(10, '0'))
                         .append("\r\n");
        block.truncate(1 << 20);
        for (int i = 0; i < megabytes; ++i) file.write(block);
    }
    const long rssBefore = CurrentRssKb();
    form.TK2CheckBox->setChecked(true);
    form.tk2filename->setChecked(true);
    answers.nextFile = path;
    answers.Expect(true);
    double start = MonotonicMs();
    form.tk2SbClick();
    const double browseMs = MonotonicMs() - start;
    answers.Expect(false);
    const long rssAfterBrowse = CurrentRssKb();

    DataFileReader reader;
    if (const Outcome opened = reader.Open(path); !opened.ok()) {
        Report(opened.failure());
        return;
    }
    reader.ReadRecord();
    constexpr int kAdvances = 100000;
    start = MonotonicMs();
    for (int i = 0; i < kAdvances && !reader.AtEnd(); ++i) reader.ReadRecord();
    const double advanceUs = (MonotonicMs() - start) * 1000.0 / kAdvances;
    std::printf(
        "data file %d MB: browse %.2f ms, RSS %+ld kB; advance one record %.3f us (reader alone)\n",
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
    std::printf(
        "card log at %d display lines (%d entries): size check %.1f ns; one entry added %.1f us\n",
        form.LogDisplayLines(), entries, checkNs, fillMs * 1000.0 / entries);
    form.SpeedButton1Click();
    form.TK2CheckBox->setChecked(false);
}

// The card ledger alone, as for each card of a run: "written" for the card
// before and "sent" for the next (the window's share: appending), then the
// wait for their sync that the next command makes (on a worker meanwhile).
void LedgerAppend(const TForm1& form, int cards) {
    const QString path = form.LedgerPath() + QStringLiteral(".bench");
    QFile::remove(path);
    CardLedger ledger(path);
    LedgerContents found;
    if (Outcome opened = ledger.Open(&found); !opened.ok()) {
        Report(opened.failure());
        return;
    }
    std::vector<double> written;
    std::vector<double> synced;
    std::uint64_t previous = 0;
    for (int card = 0; card < cards; ++card) {
        const double start = MonotonicMs();
        Outcome done = previous != 0 ? ledger.Written(previous) : Outcome{};
        if (done.ok())
            done = ledger.Sent(
                {QStringLiteral("磁道1卡号:NO.%1").arg(card, 6, 10, QLatin1Char('0'))}, &previous);
        written.push_back(MonotonicMs() - start);
        if (done.ok()) done = ledger.Settle();
        if (!done.ok()) {
            Report(done.failure());
            return;
        }
        synced.push_back(MonotonicMs() - start);
    }
    QFile::remove(path);
    for (auto* each : {&written, &synced}) std::sort(each->begin(), each->end());
    const auto print = [](const char* what, const std::vector<double>& each) {
        std::printf(
            "card ledger, one card's records %s: %.3f ms median, %.3f ms at the 95th "
            "percentile, %.3f ms at most (%zu cards)\n",
            what, each[each.size() / 2], each[each.size() * 95 / 100], each.back(), each.size());
    };
    print("appended on the window's thread", written);
    print("appended and synced", synced);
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
    std::fprintf(stderr, "probe: app %.1f ms, window built %.1f ms, shown %.1f ms\n",
                 appMade - entered, formMade - appMade, MonotonicMs() - formMade);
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
    std::printf(
        "start-up to main window shown: median %.1f ms (min %.1f, max %.1f, %zu runs, platform "
        "%s)\n",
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
    QCommandLineOption paced("paced",
                             "a 9600-baud line: runs against the true floor, before and after");
    QCommandLineOption usbLatency("usb-latency", "paced: replies in USB adapter bursts (0: none)",
                                  "MS", "16");
    QCommandLineOption runOnly("run-only",
                               "paced: the consecutive run alone, to be profiled (perf record)");
    QCommandLineOption waitSeconds("wait-seconds", "paced: length of the write wait measured", "N",
                                   "10");
    parser.addOptions({cards, records, bigFile, paced, usbLatency, waitSeconds, runOnly});
    parser.addHelpOption();
    parser.process(app);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kx518"));
    const bool onALine = parser.isSet(paced);
    QStringList lineArguments;
    if (onALine) {
        lineArguments << "--baud" << QString::number(SerialLink::kBaudRate);
        if (parser.value(usbLatency).toInt() > 0)
            lineArguments << "--usb-latency" << parser.value(usbLatency);
    }
    Device device(link, lineArguments);
    QFile ini(dir.filePath(QStringLiteral("DuvivOzu.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Settings]\r\ncomname=COM1\r\nlogdir=" + dir.path().toUtf8() +
              "\r\n[Ports]\r\nCOM1=" + link.toUtf8() + "\r\n");
    ini.close();
    OverrideSettingsFilePathForTesting(ini.fileName());

    if (!onALine) Startup(QCoreApplication::applicationFilePath());

    CountLedgerSyncs();
    DialogAnswers answers;
    TForm1 form;
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    if (onALine)
        form.ComPort1->SetOutputCountModel(
            std::make_unique<UartOutputModel>(SerialLink::kBaudRate));
    form.ToolButton5Click();
    if (!form.ComPort1->IsOpen()) {
        std::fprintf(stderr, "cannot open the simulated device\n");
        return 1;
    }
    if (onALine) {
        std::printf("paced line: %d baud, 8N1; replies %s\n", SerialLink::kBaudRate,
                    lineArguments.contains("--usb-latency")
                        ? qPrintable(QStringLiteral("in USB adapter bursts, %1 ms latency")
                                         .arg(parser.value(usbLatency)))
                        : "byte by byte");
        if (parser.isSet(runOnly)) {
            PrintPacedRun("consecutive run",
                          ConsecutiveRun(form, device, parser.value(cards).toInt()));
            return 0;
        }
        PacedRuns(form, device, answers, dir.filePath("records.txt"), parser.value(cards).toInt(),
                  parser.value(records).toInt(), parser.value(waitSeconds).toInt());
        std::printf("cards the device wrote: %d\n", device.written());
        LedgerAppend(form, parser.value(cards).toInt());
        return 0;
    }
    const long rssStart = CurrentRssKb();
    PrintRun("consecutive run", ConsecutiveRun(form, device, parser.value(cards).toInt()));
    PrintRun("data-file run", FileRun(form, device, answers, dir.filePath("records.txt"),
                                      parser.value(records).toInt()));
    std::printf("cards the device wrote: %d; RSS %ld kB at start of runs, %ld kB after\n",
                device.written(), rssStart, CurrentRssKb());
    BigFile(form, answers, dir.filePath("huge.txt"), parser.value(bigFile).toInt());
    LogSizeCheck(form);
    std::printf("peak RSS of the process: %ld kB\n", PeakRssKb());
    return 0;
}
