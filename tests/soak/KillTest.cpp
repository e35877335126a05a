// The program killed with SIGKILL at random moments of a numbered run on the
// simulated device, and started again each time, as an operator would after
// a crash: the run goes on from the number after the last card in the saved
// logs and the may-be-written lists. At the end the device's journal (every
// card it really wrote) is held against the logs and the lists: every card
// written is in a log or a list, no card is in a log that was not written,
// and none stands twice in the logs.
//
// The moments: a chosen write frame of the run, then its swipe or its
// success reply (or neither), then a random pause that lands anywhere in the
// device's settle, the card's records or the next frame; now and then
// during a start, while the window recovers what the last kill left.
//
// KX_KILL_CARDS (500), KX_KILL_KILLS (25) and KX_KILL_SEED set the run.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#include "soak/KillRun.h"
#include "support/SimulatedDevice.h"

using namespace kx518test;

namespace {

constexpr int kAutoSwipeMs = 50;
// Beyond any step of a run on a loaded machine; only a hung run meets it.
constexpr int kStepTimeoutMs = 120000;
// A kill lands this long at most after the event it waits for: past the
// device's 200 ms settle, into the next card's handling.
constexpr int kLatestKillMs = 260;

int EnvOr(const char* name, int fallback) {
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// One start of the program: the operator's process (kx_kill_child) and what
// it said on its standard output.
class Start {
  public:
    Start(const QStringList& arguments, const QProcessEnvironment& environment) {
        m_process.setProcessEnvironment(environment);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { Read(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_errors += m_process.readAllStandardError(); });
        m_clock.start();
        m_process.start(QStringLiteral(KX_KILL_CHILD_PATH), arguments);
    }
    ~Start() {
        if (!running()) return;
        m_process.kill();
        m_process.waitForFinished(kStepTimeoutMs);
    }
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    void Kill() {
        m_process.kill();  // SIGKILL
        m_process.waitForFinished(kStepTimeoutMs);
    }
    bool WaitForEnd(int timeoutMs) {
        static_cast<void>(QTest::qWaitFor([this] { return !running(); }, timeoutMs));
        Read();
        return !running();
    }
    bool killed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    int exitCode() const { return m_process.exitCode(); }

    QStringList lines(const QString& prefix) const {
        QStringList matching;
        for (const QString& line : m_lines) {
            if (line.startsWith(prefix)) matching << line;
        }
        return matching;
    }
    bool said(const QString& prefix) const { return !lines(prefix).isEmpty(); }
    // Milliseconds from the start to the RUN line, or -1.
    qint64 runAfterMs() const { return m_runAfterMs; }
    std::string transcript() const {
        return (m_lines.join('\n') + QStringLiteral("\nstandard error:\n") +
                QString::fromLocal8Bit(m_errors))
            .toStdString();
    }

  private:
    void Read() {
        m_partial += m_process.readAllStandardOutput();
        int newline;
        while ((newline = m_partial.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_partial.left(newline));
            m_partial.remove(0, newline + 1);
            if (m_lines.last().startsWith(QLatin1String("RUN ")) && m_runAfterMs < 0)
                m_runAfterMs = m_clock.elapsed();
        }
    }

    QProcess m_process;
    QElapsedTimer m_clock;
    QStringList m_lines;
    QByteArray m_partial;
    QByteArray m_errors;
    qint64 m_runAfterMs = -1;
};

class KillSoak : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* folder : {"counter", "logs", "home"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QLatin1String(folder)));
        SimulatedDevice::Options options;
        options.autoSwipeMs = kAutoSwipeMs;
        m_device = std::make_unique<SimulatedDevice>(options);
        ASSERT_TRUE(m_device->isReady());
        QFile settings(settingsPath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Settings]\r\ncomname=COM1\r\nlogdir=" + QFile::encodeName(logFolder()) +
                       "\r\n[Ports]\r\nCOM1=" + QFile::encodeName(m_device->linkPath()) + "\r\n");
    }

    void TearDown() override {
        // KX_SOAK_EVENTS=1 shows what crossed the line when the run went wrong.
        if (HasFailure() && m_device && qEnvironmentVariableIsSet("KX_SOAK_EVENTS")) {
            for (const QString& event : m_device->events()) std::printf("%s\n", qPrintable(event));
        }
    }

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("counter/DuvivOzu.ini")); }
    QString logFolder() const { return m_dir.filePath(QStringLiteral("logs")); }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = m_dir.filePath(QStringLiteral("home"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        return environment;
    }

    // Index of the first device event at or after from that starts with
    // prefix, or -1.
    int eventIndex(const QString& prefix, int from) const {
        const QStringList events = m_device->events();
        for (int i = std::max(from, 0); i < events.size(); ++i) {
            if (events.at(i).startsWith(prefix)) return i;
        }
        return -1;
    }
    // Index of the n-th (1-based) device event that starts with prefix, or -1.
    int nthEventIndex(const QString& prefix, int n) const {
        int index = -1;
        for (int i = 0; i < n; ++i) {
            index = eventIndex(prefix, index + 1);
            if (index < 0) break;
        }
        return index;
    }
    int writeFrames() const { return int(m_device->events(QStringLiteral("CMD write")).size()); }

    // Counts of write frames (since the device started) at which the run is
    // killed, one in each stretch of the run, so that every kill comes. A
    // kill may cost a number (a frame recorded but never sent), so the
    // stretches end that many frames before the last card.
    static QList<int> KillFrames(int cards, int kills, std::mt19937& random) {
        const int stretch = (cards - kills - 1) / kills;
        QList<int> frames;
        for (int i = 0; i < kills; ++i)
            frames << i * stretch + 1 + int(random() % unsigned(stretch));
        return frames;
    }

    // Waits for the moment to kill the start at: the frame-th write frame,
    // then maybe its swipe and its success reply, then a random pause.
    // *moment says which.
    void WaitForKillMoment(const Start& start, int frame, std::mt19937& random, QString* moment) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !start.running() || writeFrames() >= frame; },
                                    kStepTimeoutMs))
            << "no write frame " << frame;
        int event = nthEventIndex(QStringLiteral("CMD write"), frame);
        const int stage = int(random() % 3);  // 0: the frame, 1: its swipe, 2: its reply
        const QStringList after = {QStringLiteral("WROTE "), QStringLiteral("TX 1B7270")};
        for (int i = 0; i < stage && event >= 0; ++i) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !start.running() || eventIndex(after.at(i), event) >= 0; },
                kStepTimeoutMs))
                << "no " << after.at(i).toStdString() << " after write frame " << frame;
            event = eventIndex(after.at(i), event);
        }
        const int pause = int(random() % (kLatestKillMs + 1));
        const char* const stages[] = {"write frame", "the swipe of write frame",
                                      "the success reply to write frame"};
        *moment = QStringLiteral("%1 ms after %2 %3").arg(pause).arg(stages[stage]).arg(frame);
        QTest::qWait(pause);
    }

    // What one start must have done, once it ended: reset the device first
    // when it opened the port (a device left armed by the killed program
    // must write nothing), and name in a box the cards of each may-be-written
    // list it made before its run began.
    void CheckStart(const Start& start, int number, int opensBefore,
                    const QSet<QString>& listsBefore) {
        const int open = nthEventIndex(QStringLiteral("PORT open"), opensBefore + 1);
        const int command = open < 0 ? -1 : eventIndex(QStringLiteral("CMD "), open);
        if (command >= 0) {
            const QString first = m_device->events().at(command);
            EXPECT_TRUE(first.startsWith(QLatin1String("CMD reset")))
                << "start " << number << ": the first command after the port opened was "
                << first.toStdString();
        }
        if (!start.said(QStringLiteral("RUN ")) && !start.said(QStringLiteral("DONE"))) return;
        const QString boxes = start.lines(QStringLiteral("BOX ")).join('\n');
        const SavedCards saved = ReadSavedCards(logFolder());
        for (auto list = saved.maybeLists.cbegin(); list != saved.maybeLists.cend(); ++list) {
            if (listsBefore.contains(list.key())) continue;
            for (const QString& card : list.value())
                EXPECT_TRUE(boxes.contains(card))
                    << "start " << number << " listed " << card.toStdString() << " in "
                    << list.key().toStdString() << " but no box named it; boxes:\n"
                    << boxes.toStdString();
        }
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SimulatedDevice> m_device;
};

QSet<QString> ListNames(const SavedCards& saved) {
    const QStringList names = saved.maybeLists.keys();
    return QSet<QString>(names.begin(), names.end());
}

QMap<QString, int> Counted(const QStringList& cards) {
    QMap<QString, int> counts;
    for (const QString& card : cards) ++counts[card];
    return counts;
}

TEST_F(KillSoak, NumberedRunKilledAtRandomMomentsKeepsEveryCardOnce) {
    const int cards = EnvOr("KX_KILL_CARDS", 500);
    const int plannedKills = EnvOr("KX_KILL_KILLS", 25);
    const unsigned seed = unsigned(EnvOr("KX_KILL_SEED", 20261217));
    ASSERT_GE(cards, 2 * plannedKills + 2) << "too few cards for the kills";
    std::mt19937 random(seed);
    const QList<int> killFrames = KillFrames(cards, plannedKills, random);
    const QStringList arguments = {settingsPath(), logFolder(), QString::number(cards)};

    QElapsedTimer clock;
    clock.start();
    int runKills = 0, startKills = 0, starts = 0;
    QStringList history;      // what each start did, shown when the cards disagree
    qint64 startupMs = 2000;  // until a start has shown how long it takes here
    bool done = false;
    while (!done) {
        ASSERT_LT(starts, 3 * plannedKills + 10) << "the run does not get on";
        const QSet<QString> listsBefore = ListNames(ReadSavedCards(logFolder()));
        const int opensBefore = int(m_device->events(QStringLiteral("PORT open")).size());
        const int framesBefore = writeFrames();
        Start start(arguments, environment());
        ++starts;

        if (starts > 1 && runKills < plannedKills && random() % 5 == 0) {
            // During the start, while the window recovers what the last
            // kill left: a random moment of a start's usual length.
            const qint64 at = qint64(random() % quint64(startupMs + 1));
            static_cast<void>(QTest::qWaitFor(
                [&] { return !start.running() || start.elapsedMs() >= at; }, kStepTimeoutMs));
            if (start.running()) {
                start.Kill();
                ++startKills;
                history
                    << QStringLiteral("start %1: killed %2 ms after it began").arg(starts).arg(at);
            }
        } else if (runKills < plannedKills) {
            QString moment;
            WaitForKillMoment(start, std::max(killFrames.at(runKills), framesBefore + 1), random,
                              &moment);
            ASSERT_FALSE(HasFatalFailure());
            if (start.running()) {
                start.Kill();
                ++runKills;
                history << QStringLiteral("start %1: %2; killed %3")
                               .arg(starts)
                               .arg(start.lines(QStringLiteral("RUN ")).join(' '), moment);
            }
        }
        // The last start writes the rest of the run and leaves with 退出.
        ASSERT_TRUE(start.WaitForEnd(20 * kStepTimeoutMs)) << "the run did not end";
        // The device has seen the port closed, so the next start's open is
        // told apart from this one's.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return m_device->events(QStringLiteral("PORT closed")).size() >=
                       m_device->events(QStringLiteral("PORT open")).size();
            },
            kStepTimeoutMs))
            << "the device never saw the port closed";
        if (start.runAfterMs() >= 0) startupMs = start.runAfterMs();
        if (!start.killed()) {
            ASSERT_EQ(start.exitCode(), 0) << start.transcript();
            ASSERT_TRUE(start.said(QStringLiteral("DONE"))) << start.transcript();
            done = true;
        }
        CheckStart(start, starts, opensBefore, listsBefore);
    }

    // The device's journal against the logs and the lists.
    QStringList written;
    for (const QString& entry : m_device->journal()) {
        EXPECT_EQ(entry.section(' ', 1), QStringLiteral("-"))
            << "track 2 written: " << entry.toStdString();
        written << QString::fromLatin1(QByteArray::fromHex(entry.section(' ', 0, 0).toLatin1()));
    }
    const SavedCards saved = ReadSavedCards(logFolder());
    EXPECT_TRUE(saved.faults.isEmpty()) << saved.faults.join('\n').toStdString();
    const QMap<QString, int> onCards = Counted(written);
    const QMap<QString, int> logged = Counted(saved.logged);
    const QMap<QString, int> listed = Counted(saved.maybeWritten);
    QStringList wrong;
    int listedAndWritten = 0;
    for (int n = 1; n <= cards; ++n) {
        const QString card = RunCardNumber(n, cards);
        const int device = onCards.value(card), log = logged.value(card), list = listed.value(card);
        if (list > 0 && device > 0) ++listedAndWritten;
        if (device > log + list)
            wrong << QStringLiteral("%1 written %2 times, in the logs %3, listed %4")
                         .arg(card)
                         .arg(device)
                         .arg(log)
                         .arg(list);
        if (log > device) wrong << QStringLiteral("%1 in the logs, never written").arg(card);
        if (log > 1) wrong << QStringLiteral("%1 %2 times in the logs").arg(card).arg(log);
        if (device > 1) wrong << QStringLiteral("%1 written %2 times").arg(card).arg(device);
        if (log + list == 0) wrong << QStringLiteral("%1 neither logged nor listed").arg(card);
    }
    for (const QMap<QString, int>* counts : {&onCards, &logged, &listed}) {
        for (const QString& card : counts->keys()) {
            const int number = RunNumberOf(card);
            if (number < 1 || number > cards || RunCardNumber(number, cards) != card)
                wrong << QStringLiteral("%1 is no card of the run").arg(card);
        }
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " faults:\n"
                                 << wrong.join('\n').toStdString() << "\nthe starts:\n"
                                 << history.join('\n').toStdString();
    EXPECT_GE(runKills, plannedKills) << "the run ended before its kills";

    std::printf(
        "kill test (seed %u): %d kills (%d in the run, %d during a start) in %d starts; "
        "%d cards written by the device, %d in the saved logs, %d may-be-written "
        "(%d of them written), in %lld s\n",
        seed, runKills + startKills, runKills, startKills, starts, int(written.size()),
        int(saved.logged.size()), int(saved.maybeWritten.size()), listedAndWritten,
        static_cast<long long>(clock.elapsed() / 1000));
}

}  // namespace
