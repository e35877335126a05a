// The simulated device driven in this process, without its event loop: the
// operator's control lines, each answered by an event, and what the
// settings change in the device's answers. Time is handed to Tick(), so
// nothing here waits for a clock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>

#include "kx518sim/Simulator.h"

namespace {

using kx518sim::Clock;
using std::chrono::milliseconds;

// Some ERR events contain " | " themselves, as in "split on [DELAY_MS] | split off". The result is
// therefore good for comparing as a whole, not for splitting back into events.
std::string Join(const QByteArrayList& lines) {
    return lines.join(" | ").toStdString();
}

// Each helper empties m_events, makes one call into the simulator and returns the events of that
// call alone. Replies are queued by Control() and Program() and go out in Tick(), so a test sees
// the answer to a step only at its next Tick().
class SimulatorControl : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp() skips the test body, but TearDown() still runs.
        ASSERT_TRUE(m_dir.isValid());
        kx518sim::Options options;
        // Link and journal lie in the test's own temporary directory, so tests running at the same
        // time don't meet.
        options.linkPath = linkPath();
        options.journalPath = m_dir.filePath("journal.txt");
        options.seed = 1;
        m_simulator = std::make_unique<kx518sim::Simulator>(
            options, [this](const QByteArray& line) { m_events << line; });
        ASSERT_TRUE(m_simulator->Start());
        // Start() must report exactly one event. The number of the pseudo-terminal differs between
        // runs, so only the start of the path is checked, and the event is cleared to keep it out
        // of the tests.
        ASSERT_EQ(m_events.size(), 1);
        ASSERT_TRUE(m_events[0].startsWith("READY /dev/pts/")) << m_events[0].toStdString();
        m_events.clear();
    }
    void TearDown() override {
        if (m_port >= 0) close(m_port);
    }

    QString linkPath() const { return m_dir.filePath("kx518"); }

    // The events one control line (or any control input) brings.
    std::string Control(const QByteArray& line) { return Input(line + "\n"); }
    // Takes raw bytes, without adding a newline, for the tests that send part of a line or several
    // lines at once.
    std::string Input(const QByteArray& bytes) {
        m_events.clear();
        m_simulator->HandleControlInput(bytes);
        return Join(m_events);
    }
    // The events the program's bytes bring (without their RX event). Each
    // command carries the time it was taken at, checked here and left out.
    std::string Program(const char* hex) {
        m_events.clear();
        // A fixed time instead of the clock makes the stamp predictable: 86'400'123 ms has to come
        // back as " @86400123".
        const Clock::time_point takenAt{milliseconds(86'400'123)};
        m_simulator->HandleProgramBytes(QByteArray::fromHex(hex), takenAt);
        // The RX event has to be there and come first, since removeFirst() needs a non-empty list
        // and takes whatever is in front.
        m_events.removeFirst();
        for (QByteArray& event : m_events) {
            if (!event.startsWith("CMD ")) continue;
            EXPECT_TRUE(event.endsWith(" @86400123")) << event.toStdString();
            // Cuts the ten characters of the stamp, so "CMD status @86400123" becomes "CMD status"
            // and the tests needn't repeat the time.
            event.chop(int(qstrlen(" @86400123")));
        }
        return Join(m_events);
    }
    // The events of one pass of the loop at now.
    std::string Tick(Clock::time_point now = Clock::now()) {
        // The default time is read anew at each call. Tests about delays pass their own times
        // instead.
        m_events.clear();
        m_simulator->Tick(now);
        return Join(m_events);
    }

    // Opens the port as the program would, so replies are sent rather than
    // lost.
    void OpenPort() {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process,
        // and O_NONBLOCK keeps the calls on it from waiting.
        m_port = open(linkPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(m_port, 0);
        // The simulator notices the opened port in Tick(). Taking the event here leaves only
        // replies for the test's next Tick(). A failed ASSERT ends this helper, not the test that
        // called it.
        ASSERT_EQ(Tick(), "PORT open");
    }

    // Members are destroyed in reverse order, so the simulator goes first, while the list its
    // callback writes to and the directory with its files still exist.
    QTemporaryDir m_dir;
    QByteArrayList m_events;
    std::unique_ptr<kx518sim::Simulator> m_simulator;
    // Negative while no port is open; TearDown() closes the port only otherwise.
    int m_port = -1;
};

// ---------------------------------------------------------------- the lines

struct LineCase {
    const char* line;
    const char* event;
};

// The quotes make the empty line and the line of blanks visible in a failure message.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << '"' << c.line << '"';
}

std::string LineCaseName(const ::testing::TestParamInfo<LineCase>& info) {
    std::string name;
    // Test names may hold only letters, digits and underscores, so "split on 0" at index 1 becomes
    // "split_on_0_1". The index keeps lines apart that differ only in replaced characters, and
    // gives the empty line a name.
    for (const char* c = info.param.line; *c; ++c) name += std::isalnum(*c) ? *c : '_';
    return name + "_" + std::to_string(info.index);
}

class SimulatorControlLine : public SimulatorControl,
                             public ::testing::WithParamInterface<LineCase> {};

TEST_P(SimulatorControlLine, IsAnsweredWithOneEvent) {
    EXPECT_EQ(Control(GetParam().line), GetParam().event);
}

// The delay is repeated only if it was given: "split on" and "split on 0" are confirmed
// differently.
INSTANTIATE_TEST_SUITE_P(
    Settings, SimulatorControlLine,
    ::testing::Values(
        LineCase{"split on", "OK split on"}, LineCase{"split on 0", "OK split on 0"},
        LineCase{"split on 12", "OK split on 12"}, LineCase{"split off", "OK split off"},
        LineCase{"garbage on", "OK garbage on"}, LineCase{"garbage off", "OK garbage off"},
        LineCase{"silence on", "OK silence on"}, LineCase{"silence off", "OK silence off"},
        LineCase{"idle-status on", "OK idle-status on"},
        LineCase{"idle-status off", "OK idle-status off"},
        LineCase{"fail-every 0", "OK fail-every 0"}, LineCase{"fail-every 3", "OK fail-every 3"},
        LineCase{"auto 0", "OK auto 0"}, LineCase{"auto 2000", "OK auto 2000"},
        LineCase{"auto off", "OK auto off"},
        // Confirmed as understood: spacing tidied.
        LineCase{"  split\ton   7 ", "OK split on 7"}),
    LineCaseName);

// No command has armed the device yet, so a well-formed swipe finds nothing to do. Blank lines
// bring no event, not even an error.
INSTANTIATE_TEST_SUITE_P(Others, SimulatorControlLine,
                         ::testing::Values(LineCase{"swipe", "NOSWIPE"},
                                           LineCase{"swipe 41 -", "NOSWIPE"},
                                           LineCase{"fail", "NOSWIPE"},
                                           LineCase{"journal-count", "JOURNAL 0"}, LineCase{"", ""},
                                           LineCase{"   ", ""}),
                         LineCaseName);

// Each refusal ends with the line as it was sent. A wrong value gets the usage text, while a wrong
// number of words can make the command unknown: compare "split on -1" with "split on 5 6". Hex
// with an odd number of digits, such as 414, is refused too.
INSTANTIATE_TEST_SUITE_P(
    Refused, SimulatorControlLine,
    ::testing::Values(
        LineCase{"frobnicate", "ERR unknown command: frobnicate"},
        LineCase{"frobnicate now", "ERR unknown command: frobnicate now"},
        LineCase{"split", "ERR unknown command: split"},
        LineCase{"split sideways", "ERR use: split on [DELAY_MS] | split off: split sideways"},
        LineCase{"split off 5", "ERR use: split on [DELAY_MS] | split off: split off 5"},
        LineCase{"split on -1", "ERR use: split on [DELAY_MS] | split off: split on -1"},
        LineCase{"split on 5 6", "ERR unknown command: split on 5 6"},
        LineCase{"garbage maybe", "ERR use: on | off: garbage maybe"},
        LineCase{"silence 1", "ERR use: on | off: silence 1"},
        LineCase{"idle-status", "ERR unknown command: idle-status"},
        LineCase{"fail-every -1", "ERR use: fail-every K (0 = never): fail-every -1"},
        LineCase{"fail-every x", "ERR use: fail-every K (0 = never): fail-every x"},
        LineCase{"auto soon", "ERR use: auto MS | auto off: auto soon"},
        LineCase{"auto -5", "ERR use: auto MS | auto off: auto -5"},
        LineCase{"swipe 41", "ERR bad arguments: swipe 41"},
        LineCase{"swipe zz -", "ERR tracks must be hex or -: swipe zz -"},
        LineCase{"swipe 414 -", "ERR tracks must be hex or -: swipe 414 -"},
        LineCase{"fail now", "ERR bad arguments: fail now"},
        LineCase{"send", "ERR unknown command: send"}, LineCase{"send 1", "ERR bad hex: send 1"},
        LineCase{"send zz", "ERR bad hex: send zz"},
        LineCase{"restore", "ERR device is present: restore"},
        LineCase{"quit now", "ERR unknown command: quit now"},
        LineCase{"journal-count 1", "ERR unknown command: journal-count 1"}),
    LineCaseName);

TEST_F(SimulatorControl, LinesMayArriveInPieces) {
    EXPECT_EQ(Input("spl"), "");
    // The newline completes "split on", and "garbage" stays behind until the next input brings the
    // rest. The empty line in that input adds no event.
    EXPECT_EQ(Input("it on\ngarbage"), "OK split on");
    EXPECT_EQ(Input(" on\n\nsilence on\n"), "OK garbage on | OK silence on");
}

TEST_F(SimulatorControl, QuitLeavesTheLinesAfterItUnread) {
    EXPECT_FALSE(m_simulator->quitRequested());
    // Quitting has no event of its own; it shows only in quitRequested(). The missing "OK split
    // on" proves that the last line was not carried out.
    EXPECT_EQ(Input("garbage on\nquit\nsplit on\n"), "OK garbage on");
    EXPECT_TRUE(m_simulator->quitRequested());
}

// ---------------------------------------------------------------- swipes

TEST_F(SimulatorControl, SwipesAreAnsweredOnTheLine) {
    OpenPort();
    EXPECT_EQ(Program("1B425D1B6A"), "CMD read 1 | CMD status");
    // The swipe brings no event at once because its reply is only queued; the next Tick() sends
    // it.
    EXPECT_EQ(Control("swipe 41 -"), "");
    EXPECT_EQ(Tick(), "TX 1B73413F1C");

    EXPECT_EQ(Program("1B74C4E31D1B5C"), "CMD write C4E3 -");
    // For a write, the WROTE event comes with the swipe itself and the reply with the next Tick().
    // The 1 is the running count that journal-count gives back below.
    EXPECT_EQ(Control("swipe"), "WROTE 1 C4E3 -");
    EXPECT_EQ(Tick(), "TX 1B7270");
    EXPECT_EQ(Control("journal-count"), "JOURNAL 1");

    EXPECT_EQ(Program("1B5D"), "CMD read 3");
    EXPECT_EQ(Control("fail"), "");
    EXPECT_EQ(Tick(), "TX 1B7271");

    // Read while the simulator is still running, so a written card must have reached the file by
    // then. The failed read leaves no line in it.
    QFile journal(m_dir.filePath("journal.txt"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_EQ(journal.readAll(), "C4E3 -\n");
}

TEST_F(SimulatorControl, RepliesWithNobodyListeningAreLost) {
    EXPECT_EQ(Program("1B6A"), "CMD status");
    // The reply is dropped at this pass, not kept for later: opening the port afterwards brings
    // nothing.
    EXPECT_EQ(Tick(), "LOST 1B6F");
    OpenPort();
    EXPECT_EQ(Tick(), "");
}

TEST_F(SimulatorControl, SendPutsRawBytesOnTheLine) {
    OpenPort();
    // Needs no armed command, and the bytes go out as given, even if they are only the beginning
    // of a reply. Lower-case hex is accepted; events use upper case.
    EXPECT_EQ(Control("send 1b72"), "");
    EXPECT_EQ(Tick(), "TX 1B72");
}

// ---------------------------------------------------------------- settings at work

TEST_F(SimulatorControl, GarbageGoesBeforeEachReply) {
    OpenPort();
    Control("garbage on");
    Program("1B6A");
    // Garbage has an event of its own, so the TX event still shows the reply alone.
    EXPECT_EQ(Tick(), "GARBAGE 550055 | TX 1B6F");
    Control("garbage off");
    Program("1B6A");
    EXPECT_EQ(Tick(), "TX 1B6F");
}

// A swallowed swipe is reported as SILENT but doesn't use up the read command, unlike a swipe that
// is answered.
TEST_F(SimulatorControl, SilenceSwallowsSwipes) {
    OpenPort();
    Control("silence on");
    Program("1B5D");
    EXPECT_EQ(Control("swipe"), "SILENT");
    EXPECT_EQ(Control("fail"), "SILENT");
    EXPECT_EQ(Tick(), "");
    // Still armed: the next swipe after silence counts.
    Control("silence off");
    Control("swipe 41 42");
    // With both tracks read, 1D stands between them: 1B73, 41, 1D, 42, 3F1C.
    EXPECT_EQ(Tick(), "TX 1B73411D423F1C");
}

TEST_F(SimulatorControl, IdleStatusOffLeavesStatusUnanswered) {
    OpenPort();
    Control("idle-status off");
    Program("1B6A");
    // The port is open, so a reply would show up here as a TX event.
    EXPECT_EQ(Tick(), "");
}

TEST_F(SimulatorControl, FailEveryMakesWriteSwipesFail) {
    OpenPort();
    // With K = 1 the very first write swipe fails already. It brings no WROTE event and leaves the
    // journal count at 0.
    Control("fail-every 1");
    Program("1B74411D1B5C");
    EXPECT_EQ(Control("swipe"), "");
    EXPECT_EQ(Tick(), "TX 1B7231");
    EXPECT_EQ(Control("journal-count"), "JOURNAL 0");
}

TEST_F(SimulatorControl, SplitPacesTheReply) {
    OpenPort();
    Control("split on 5");
    const Clock::time_point t0 = Clock::now();
    Control("send 4142");
    // Two bytes have one gap of 5 ms between them. The TX event is due only when the whole reply
    // is out, so nothing is reported at 0 and 4 ms, and all of it at 5 ms.
    EXPECT_EQ(Tick(t0), "");
    EXPECT_EQ(Tick(t0 + milliseconds(4)), "");
    EXPECT_EQ(Tick(t0 + milliseconds(5)), "TX 4142");
}

TEST_F(SimulatorControl, AutoSwipesTheGivenTimeAfterArming) {
    OpenPort();
    Control("auto 100");
    // The simulator arms at some moment between the two clock readings. Counting 99 ms from the
    // earlier one is surely too soon, and 100 ms from the later one surely enough, however slow
    // the machine is.
    const Clock::time_point before = Clock::now();
    Program("1B74411D1B5C");
    const Clock::time_point after = Clock::now();
    EXPECT_EQ(Tick(before + milliseconds(99)), "");
    EXPECT_EQ(Tick(after + milliseconds(100)), "WROTE 1 41 - | TX 1B7270");
    // Once: disarmed, nothing more comes.
    EXPECT_EQ(Tick(after + milliseconds(1000)), "");
}

TEST_F(SimulatorControl, AutoSetWhileArmedCountsFromNow) {
    OpenPort();
    Program("1B5D");
    // Taken after the read command, so the delay is measured from the setting and not from the
    // arming.
    const Clock::time_point before = Clock::now();
    Control("auto 50");
    const Clock::time_point after = Clock::now();
    EXPECT_EQ(Tick(before + milliseconds(49)), "");
    // Only the head of a read reply is compared, since this test gives no track data for the card.
    EXPECT_EQ(Tick(after + milliseconds(50)).rfind("TX 1B73", 0), 0u);
}

// One way to keep an armed automatic swipe from coming: a control line or bytes from the program.
// The empty one is skipped.
struct CancelCase {
    const char* name;
    const char* control;  // "" for none
    const char* program;  // hex, "" for none
};

void PrintTo(const CancelCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatorAutoCancel : public SimulatorControl,
                            public ::testing::WithParamInterface<CancelCase> {};

TEST_P(SimulatorAutoCancel, NoAutomaticSwipeComes) {
    OpenPort();
    Control("auto 1000");
    const Clock::time_point armed = Clock::now();
    Program("1B5D");
    if (*GetParam().control) Control(GetParam().control);
    if (*GetParam().program) Program(GetParam().program);
    Tick(armed);  // sends what the step itself answered, long before the swipe is due
    // Nine seconds past the due time. An empty result rules out a reply as well as any other
    // event, so a swipe swallowed by silence doesn't report SILENT here.
    EXPECT_EQ(Tick(armed + milliseconds(10000)), "");
}

INSTANTIATE_TEST_SUITE_P(Auto, SimulatorAutoCancel,
                         ::testing::Values(CancelCase{"AutoOff", "auto off", ""},
                                           CancelCase{"Reset", "", "1B30"},
                                           CancelCase{"SwipeByHand", "swipe", ""},
                                           // Silence swallows the automatic swipe too.
                                           CancelCase{"Silence", "silence on", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- hang-up

TEST_F(SimulatorControl, HangupAndRestore) {
    OpenPort();
    Program("1B5D");
    // Splitting is turned on to have bytes still waiting when the device hangs up.
    Control("split on 5");
    Control("send 414243");
    Tick();  // the first byte goes out, the rest waits

    EXPECT_EQ(Control("hangup"), "HUNGUP");
    // The link has to go with the device, so that the program finds no port under that path.
    EXPECT_FALSE(QFileInfo(linkPath()).isSymLink());
    // A second hangup is refused like the rest. Only the start of the answer is compared, as the
    // text after it is left open.
    for (const char* line : {"hangup", "swipe", "send 41"}) {
        EXPECT_EQ(Control(line).rfind("ERR device hung up", 0), 0u) << line;
    }
    // Settings don't need the device and are still accepted. It also ends the pacing, so leftover
    // bytes would show up in the Tick() after the restore.
    EXPECT_EQ(Control("split off"), "OK split off");

    const std::string ready = Control("restore");
    EXPECT_EQ(ready.rfind("READY /dev/pts/", 0), 0u) << ready;
    // The device may come back under another number, so the link is compared with the path just
    // announced, not with the earlier one.
    EXPECT_EQ("READY " + QFileInfo(linkPath()).symLinkTarget().toStdString(), ready);
    // This descriptor belongs to the device that hung up. It is closed before OpenPort()
    // overwrites m_port, and the port is opened anew through the link.
    close(m_port);
    m_port = -1;
    OpenPort();
    // What waited is gone, and the device came back disarmed.
    EXPECT_EQ(Tick(), "");
    // The read command from the start of the test would have been answered by this swipe, had it
    // outlived the hang-up.
    EXPECT_EQ(Control("swipe"), "NOSWIPE");
}

}  // namespace
