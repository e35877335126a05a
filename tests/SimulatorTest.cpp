// The simulated KX-518 checked over a real serial line: the test opens the
// simulator's pty with QSerialPort, as the program does, and plays the
// program's part byte for byte.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTest>
#include <algorithm>
#include <chrono>

#include "support/SimulatedDevice.h"

namespace {

using kx518test::SimulatedDevice;

constexpr int kTimeoutMs = 3000;
// How long the line must stay quiet to count as "no reply": the simulator
// answers in well under a millisecond once it has logged the command.
constexpr int kQuietMs = 150;

// fromHex takes either case, so the upper-case tables and the hex text of events both go through
// here.
QByteArray Bytes(const char* hex) {
    return QByteArray::fromHex(hex);
}

// One simulator and one open port per test. m_received collects what the port delivers while Qt's
// event loop runs, and ReceiveReply empties it. The port is declared after the device, so it is
// destroyed, and with that closed, before the device goes away.
class SimulatorLine : public ::testing::Test {
  protected:
    // The slot is connected before the port opens, so the first bytes cannot slip past it. A
    // failed ASSERT here keeps the test body from running, so the tests can take an open port for
    // granted.
    void SetUp() override {
        ASSERT_TRUE(m_device.isReady());
        QObject::connect(&m_port, &QSerialPort::readyRead, [this] {
            m_received += m_port.readAll();
            ++m_chunks;
        });
        ASSERT_TRUE(OpenPort()) << m_port.errorString().toStdString();
    }

    // Reads the link path anew on each call, because tests close the port and open it again, once
    // after the link itself was removed. Returns false from the first step that fails, and the
    // port may then be open but not fully set up.
    bool OpenPort() {
        m_port.setPortName(m_device.linkPath());
        // DTR and RTS are left alone: a pty refuses modem-line changes.
        if (!m_port.open(QIODevice::ReadWrite)) return false;
        return m_port.setBaudRate(QSerialPort::Baud9600) &&
               m_port.setDataBits(QSerialPort::Data8) && m_port.setParity(QSerialPort::NoParity) &&
               m_port.setStopBits(QSerialPort::OneStop) &&
               m_port.setFlowControl(QSerialPort::NoFlowControl);
    }

    void Send(const QByteArray& bytes) {
        m_port.write(bytes);
        m_port.waitForBytesWritten(kTimeoutMs);
    }

    // Sends a command and waits until the simulator has parsed it (expected
    // is its CMD event without "CMD "), so a following swipe meets it armed.
    void SendCommand(const char* hex, const QString& expected) {
        // A test may send the same command several times, so the wait is for one more matching
        // event than before. With two "write 41 -" events already logged, it waits for the third.
        const int before = m_device.events("CMD " + expected).size();
        Send(Bytes(hex));
        ASSERT_TRUE(m_device.waitForEventCount("CMD " + expected, before + 1)) << hex;
    }

    // Waits for the count-th reply the simulator reports sent and for its
    // bytes on the port; returns (and forgets) everything received so far.
    QByteArray ReceiveReply(int count = 1) {
        // An empty result means the simulator reported too few replies in time; callers that
        // compare bytes then fail on the mismatch.
        if (!m_device.waitForEventCount("TX ", count)) return {};
        // count runs over the TX events still in the log, starting at 1, so a test's second reply
        // needs ReceiveReply(2). The event "TX 1B7270" loses its three-character prefix and
        // becomes the bytes 1B 72 70.
        const QByteArray reply = Bytes(m_device.events("TX ").at(count - 1).mid(3).toLatin1());
        // Looks at the end of the buffer and not for equality, because garbage may come ahead of a
        // reply. A caller that compares the returned bytes still sees whatever came first.
        if (!QTest::qWaitFor([&] { return m_received.endsWith(reply); }, kTimeoutMs)) {
            ADD_FAILURE() << "reply " << reply.toHex().toStdString() << " never arrived whole";
        }
        return std::exchange(m_received, {});
    }

    // True when nothing arrives for a while.
    bool StaysQuiet() {
        // qWait runs the event loop, so late bytes would reach m_received. Port and log must both
        // be empty, so a test that already got a reply has to take it with ReceiveReply and call
        // clearEvents first.
        QTest::qWait(kQuietMs);
        return m_received.isEmpty() && m_device.events("TX ").isEmpty();
    }

    SimulatedDevice m_device;
    QSerialPort m_port;
    QByteArray m_received;
    int m_chunks = 0;
};

// ---------------------------------------------------------------- reading

struct ReadCase {
    const char* name;
    const char* command;
    int mode;
    const char* swipe;  // control line
    const char* reply;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatorRead : public SimulatorLine, public ::testing::WithParamInterface<ReadCase> {};

// One arming is good for one swipe: the first gives exactly one TX event, and the second, with no
// command in between, must be logged as NOSWIPE.
TEST_P(SimulatorRead, SwipeGivesExactReplyAndDisarms) {
    const ReadCase& c = GetParam();
    SendCommand(c.command, QString("read %1").arg(c.mode));
    // The status request that ends every read command must stay unanswered.
    ASSERT_TRUE(m_device.waitForEvent("CMD status"));
    m_device.control(c.swipe);
    EXPECT_EQ(ReceiveReply().toHex().toUpper(), QByteArray(c.reply));
    EXPECT_EQ(m_device.events("TX ").size(), 1);

    m_device.control("swipe");
    EXPECT_TRUE(m_device.waitForEvent("NOSWIPE"));
}

// In the Both row the reply is 1B73, track 1 as 42313233, 1D, track 2 as 313D32, then 3F1C. A
// track 1 read leaves out the 1D, while a blank track 2 keeps it: 1B73 41 1D 3F1C.
INSTANTIATE_TEST_SUITE_P(
    Modes, SimulatorRead,
    ::testing::Values(
        ReadCase{"Track1", "1B425D1B6A", 1, "swipe 42313233 313D32", "1B73423132333F1C"},
        ReadCase{"Track2", "1B545D1B6A", 2, "swipe 42313233 313D32", "1B731D313D323F1C"},
        ReadCase{"Both", "1B5D1B6A", 3, "swipe 42313233 313D32", "1B73423132331D313D323F1C"},
        ReadCase{"BothWithBlankTrack2", "1B5D1B6A", 3, "swipe 41 -", "1B73411D3F1C"},
        ReadCase{"ReadError", "1B5D1B6A", 3, "fail", "1B7271"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorLine, GeneratedCardsAreWellFormedAndDiffer) {
    const QRegularExpression shape("^\x1Bs([A-Z0-9]+)\x1D([0-9=]+)\\?\x1C$");
    QStringList numbers;
    for (int card = 1; card <= 2; ++card) {
        SendCommand("1B5D1B6A", "read 3");
        m_device.control("swipe");
        const QByteArray reply = ReceiveReply(card);
        const auto match = shape.match(QString::fromLatin1(reply));
        ASSERT_TRUE(match.hasMatch()) << reply.toHex().toStdString();
        EXPECT_FALSE(reply.contains("rp") || reply.contains("rq"));
        // Both tracks carry the same card number.
        const QString number = match.captured(2).section('=', 0, 0);
        // If track 2 is 1234=5, the number is 1234 and track 1 must read B1234.
        EXPECT_EQ(match.captured(1), "B" + number);
        numbers << number;
    }
    EXPECT_NE(numbers[0], numbers[1]);
}

// ---------------------------------------------------------------- writing

struct WriteCase {
    const char* name;
    // 1B74, the track 1 bytes and a closing 1D, then track 2 with its own 1D if there is one, then
    // 1B5C. A frame for track 2 alone keeps the empty first field: 1B74 1D 3132333D34 1D 1B5C.
    const char* frame;
    const char* command;  // CMD event and journal line: "<t1hex|-> <t2hex|->"
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatorWrite : public SimulatorLine, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(SimulatorWrite, FrameIsJournaledByteForByte) {
    const WriteCase& c = GetParam();
    SendCommand(c.frame, QString("write ") + c.command);
    m_device.control("swipe");
    EXPECT_EQ(ReceiveReply(), Bytes("1B7270"));
    EXPECT_EQ(m_device.events("WROTE "), QStringList{QString("WROTE 1 ") + c.command});
    EXPECT_EQ(m_device.journal(), QStringList{c.command});
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SimulatorWrite,
    ::testing::Values(WriteCase{"Track1", "1B744142431D1B5C", "414243 -"},
                      WriteCase{"Track2", "1B741D3132333D341D1B5C", "- 3132333D34"},
                      WriteCase{"BothWithGbk", "1B74C4E3BAC3411D39391D1B5C", "C4E3BAC341 3939"},
                      WriteCase{"HighBytesOnly", "1B74FF801D1B5C", "FF80 -"},
                      // The line is raw: no CR/LF translation, NUL kept.
                      WriteCase{"ControlBytes", "1B74410D0A00421D1B5C", "410D0A0042 -"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorLine, FailedWriteJournalsNothing) {
    SendCommand("1B74411D1B5C", "write 41 -");
    m_device.control("fail");
    const QByteArray reply = ReceiveReply();
    // ReceiveReply gives an empty array on a timeout, which would pass the check for "rp" below,
    // so a real reply is asked for first.
    EXPECT_FALSE(reply.isEmpty());
    EXPECT_FALSE(reply.contains("rp"));
    m_device.control("journal-count");
    ASSERT_TRUE(m_device.waitForEvent("JOURNAL "));
    EXPECT_EQ(m_device.events("JOURNAL "), QStringList{"JOURNAL 0"});
    EXPECT_TRUE(m_device.journal().isEmpty());
}

TEST_F(SimulatorLine, FailEveryFailsEachKthWriteSwipe) {
    // With k = 2, cards 1 and 3 succeed and 2 and 4 fail, so four swipes leave two journal lines.
    ASSERT_TRUE(m_device.configure("fail-every 2"));
    QList<bool> succeeded;
    for (int card = 1; card <= 4; ++card) {
        SendCommand("1B74411D1B5C", "write 41 -");
        m_device.control("swipe");
        succeeded << ReceiveReply(card).contains("rp");
    }
    EXPECT_EQ(succeeded, (QList<bool>{true, false, true, false}));
    EXPECT_EQ(m_device.journal(), (QStringList{"41 -", "41 -"}));
}

// ---------------------------------------------------------------- the stream

TEST_F(SimulatorLine, SplitRepliesCarryTheSameBytes) {
    const char* swipe = "swipe 41424344 313233343D3536";
    SendCommand("1B5D1B6A", "read 3");
    m_device.control(swipe);
    const QByteArray whole = ReceiveReply(1);

    ASSERT_TRUE(m_device.configure("split on"));
    // Cleared after the first reply, whose own chunks would otherwise help satisfy the check for
    // more than one.
    m_chunks = 0;
    SendCommand("1B5D1B6A", "read 3");
    m_device.control(swipe);
    EXPECT_EQ(ReceiveReply(2), whole);
    EXPECT_GT(m_chunks, 1);
}

TEST_F(SimulatorLine, CommandsSurviveAnyChunking) {
    // The simulator's times are the monotonic clock this process reads too.
    using std::chrono::milliseconds;
    const auto now = [] {
        return std::chrono::duration_cast<milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const qint64 sentFrom = now();
    // One command dribbled byte by byte, then two in a single write.
    for (char byte : Bytes("1B425D")) {
        Send(QByteArray(1, byte));
        ASSERT_TRUE(m_device.waitForEventCount("RX ", m_device.events("RX ").size() + 1));
    }
    // 1B30 is the reset and 1B6A the status request. The reset cancels the read armed by 1B425D,
    // which is why the status is answered with 1B6F at the end.
    Send(Bytes("1B301B6A"));
    ASSERT_TRUE(m_device.waitForEventCount("CMD ", 3));
    EXPECT_EQ(m_device.commands(), (QStringList{"read 1", "reset", "status"}));
    const QList<qint64> times = m_device.commandTimes();
    ASSERT_EQ(times.size(), 3);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_GE(times.first(), sentFrom);
    EXPECT_LE(times.last(), now());
    EXPECT_EQ(ReceiveReply(), Bytes("1B6F"));
}

struct MalformedCase {
    const char* name;
    QByteArray input;
    QByteArray unknown;  // all UNKNOWN bytes, however the pty chunked them
};

void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatorMalformed : public SimulatorLine,
                           public ::testing::WithParamInterface<MalformedCase> {};

// Bad bytes are reported and skipped; the reset that follows still counts.
TEST_P(SimulatorMalformed, IsReportedAndSkipped) {
    const MalformedCase& c = GetParam();
    // The reset follows in the same write, so the parser must find it directly behind the bad
    // bytes, with no pause to tell them apart.
    Send(c.input + Bytes("1B30"));
    ASSERT_TRUE(m_device.waitForEvent("CMD reset"));
    QByteArray unknown;
    // mid(8) cuts off "UNKNOWN ". The pieces are joined before the comparison, so 00FF and 1B99 in
    // two events equal 00FF1B99 in one.
    for (const QString& event : m_device.events("UNKNOWN ")) unknown += event.mid(8).toLatin1();
    EXPECT_EQ(Bytes(unknown), c.unknown);
    EXPECT_EQ(m_device.commands(), QStringList{"reset"});
}

// A complete frame with track 1 alone: 2 opening bytes, the track, then 1D 1B 5C, so its size is
// trackBytes + 5.
QByteArray Frame(int trackBytes) {
    return Bytes("1B74") + QByteArray(trackBytes, 'A') + Bytes("1D1B5C");
}

// Frame(297) is 302 bytes, one over the 301 that FrameOfTheLargestSizeIsTaken shows to pass.
// FrameCutShort has its 1D but no 1B5C, so the reset's 1B30 comes where the end was due.
INSTANTIATE_TEST_SUITE_P(
    Input, SimulatorMalformed,
    ::testing::Values(MalformedCase{"StrayBytes", Bytes("00FF1B991B42"), Bytes("00FF1B991B42")},
                      MalformedCase{"FrameCutShort", Bytes("1B74411D"), Bytes("1B74411D")},
                      MalformedCase{"FrameWithoutClosingField", Bytes("1B74411B5C"),
                                    Bytes("1B74411B5C")},
                      MalformedCase{"FrameOneByteTooLong", Frame(297), Frame(297)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorLine, FrameOfTheLargestSizeIsTaken) {
    const QByteArray frame = Frame(296);
    ASSERT_EQ(frame.size(), 301);
    Send(frame);
    ASSERT_TRUE(m_device.waitForEvent("CMD write"));
    EXPECT_EQ(m_device.commands(),
              QStringList{"write " + QByteArray(296, 'A').toHex().toUpper() + " -"});
}

TEST_F(SimulatorLine, StatusIsAnsweredOnlyWhenIdle) {
    SendCommand("1B6A", "status");
    EXPECT_EQ(ReceiveReply(), Bytes("1B6F"));
    // StaysQuiet looks for TX events in the whole log, so the one from the answer above has to go.
    m_device.clearEvents();

    SendCommand("1B74411D1B5C", "write 41 -");
    SendCommand("1B6A", "status");
    EXPECT_TRUE(StaysQuiet());

    // The reset disarms the write, which the NOSWIPE shows; the silence further down is then due
    // to idle-status off and not to an armed command.
    SendCommand("1B30", "reset");
    m_device.control("swipe");
    EXPECT_TRUE(m_device.waitForEvent("NOSWIPE"));
    ASSERT_TRUE(m_device.configure("idle-status off"));
    SendCommand("1B6A", "status");
    EXPECT_TRUE(StaysQuiet());
}

// ---------------------------------------------------------------- operator modes

TEST_F(SimulatorLine, GarbageNeverFormsMarkers) {
    ASSERT_TRUE(m_device.configure("garbage on"));
    SendCommand("1B425D1B6A", "read 1");
    m_device.control("swipe 41 -");
    const QByteArray received = ReceiveReply();
    const QByteArray reply = Bytes("1B73413F1C");
    ASSERT_TRUE(received.endsWith(reply));
    // What precedes the reply is the garbage. The markers open with 1B, so bytes limited to 00 and
    // 55 cannot start one.
    const QByteArray garbage = received.chopped(reply.size());
    EXPECT_FALSE(garbage.isEmpty());
    for (char byte : garbage) EXPECT_TRUE(byte == 0x00 || byte == 0x55) << int(byte);
}

TEST_F(SimulatorLine, SilenceSwallowsSwipes) {
    ASSERT_TRUE(m_device.configure("silence on"));
    SendCommand("1B5D1B6A", "read 3");
    m_device.control("swipe");
    EXPECT_TRUE(m_device.waitForEvent("SILENT"));
    EXPECT_TRUE(StaysQuiet());
}

TEST_F(SimulatorLine, AutoSwipeAnswersAfterArming) {
    ASSERT_TRUE(m_device.configure("auto 20"));
    SendCommand("1B74411D1B5C", "write 41 -");
    EXPECT_EQ(ReceiveReply(), Bytes("1B7270"));
    EXPECT_EQ(m_device.journal(), QStringList{"41 -"});
}

TEST_F(SimulatorLine, BadControlLinesAreRefused) {
    const QStringList lines = {"swipe zz -", "split sideways", "fail-every -1", "send 1",
                               "frobnicate"};
    for (const QString& line : lines) m_device.control(line);
    ASSERT_TRUE(m_device.waitForEventCount("ERR ", lines.size()));
    QStringList refused;
    // The refused line stands after the last ": " of the event. This works because none of the
    // test lines contains that separator.
    for (const QString& event : m_device.events("ERR ")) refused << event.section(": ", -1);
    EXPECT_EQ(refused, lines);
    EXPECT_TRUE(m_device.events("OK ").isEmpty());
}

// ---------------------------------------------------------------- the line itself

TEST_F(SimulatorLine, SurvivesPortClosedAndReopened) {
    // Makes sure the first open is in the log, so that the count of 2 further down stands for the
    // reopening.
    ASSERT_TRUE(m_device.waitForEvent("PORT open"));
    SendCommand("1B425D1B6A", "read 1");
    m_port.close();
    ASSERT_TRUE(m_device.waitForEvent("PORT closed"));
    // A reply while the port is closed is lost, as on a real line, and does
    // not turn up after the next open.
    m_device.control("swipe 41 -");
    EXPECT_TRUE(m_device.waitForEvent("LOST 1B73413F1C"));

    ASSERT_TRUE(OpenPort());
    ASSERT_TRUE(m_device.waitForEventCount("PORT open", 2));
    SendCommand("1B545D1B6A", "read 2");
    m_device.control("swipe - 31");
    // The lost reply was logged as LOST, not TX, so this is reply number 1. Had the lost bytes
    // turned up late, they would precede these and break the equality.
    EXPECT_EQ(ReceiveReply(), Bytes("1B731D313F1C"));
}

TEST_F(SimulatorLine, HangupDropsTheLineAndRestoreBringsItBack) {
    bool lost = false;
    QObject::connect(&m_port, &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::NoError) lost = true;
    });
    m_device.control("hangup");
    ASSERT_TRUE(m_device.waitForEvent("HUNGUP"));
    EXPECT_FALSE(QFileInfo(m_device.linkPath()).isSymLink());
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost; }, kTimeoutMs));
    // QSerialPort refuses to open while it is already open, so the dead line is closed before
    // OpenPort is called again.
    m_port.close();

    m_device.control("restore");
    ASSERT_TRUE(m_device.waitForEventCount("READY ", 2));
    ASSERT_TRUE(OpenPort());
    SendCommand("1B6A", "status");
    EXPECT_EQ(ReceiveReply(), Bytes("1B6F"));
}

}  // namespace
