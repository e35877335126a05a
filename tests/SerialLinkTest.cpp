// The serial link of the main window against the simulated KX-518 over a
// real pty: which port the open button opens, what the status bar says, a
// busy or vanished device, the bytes that reach the line and the chunks that
// come back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QSignalSpy>
#include <QThread>
#include <algorithm>
#include <cstdlib>

#include "app/Application.h"
#include "device/CommandQueue.h"
#include "device/Protocol.h"
#include "device/SerialLink.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::SimulatedDevice;
using kx518test::WindowFixture;

const QString kPortBusy = QStringLiteral("串口不存在或被占用。");

// Everything the simulator read from the line since its events were last
// cleared, as one hex text, whatever the pieces it arrived in.
QString ReceivedHex(const SimulatedDevice& device) {
    QString hex;
    for (const QString& event : device.events(QStringLiteral("RX "))) hex += event.mid(3);
    return hex;
}

std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
    return seconds + std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A line whose far end takes nothing: a pty whose master side is never read
// until drain() is called.
class StuckLine {
  public:
    StuckLine() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slavePath = QString::fromLatin1(ptsname(m_master));
    }
    ~StuckLine() {
        if (m_master >= 0) close(m_master);
    }
    StuckLine(const StuckLine&) = delete;
    StuckLine& operator=(const StuckLine&) = delete;

    QString slavePath() const { return m_slavePath; }
    // Reads what has arrived so far.
    QByteArray drain() {
        QByteArray all;
        char buffer[4096];
        ssize_t count;
        while ((count = read(m_master, buffer, sizeof buffer)) > 0) all.append(buffer, int(count));
        return all;
    }

  private:
    int m_master = -1;
    QString m_slavePath;
};

class SerialLinkTest : public WindowFixture {
  protected:
    // Settings whose only port mapping points COM<n> at the simulator.
    QByteArray settingsMapping(const QByteArray& settingsSection,
                               const QByteArray& portsLines) const {
        return settingsSection + "[Ports]\r\n" + portsLines;
    }
    QByteArray link() const { return device->linkPath().toUtf8(); }

    bool waitForReceived(const QString& hex) {
        return waitUntil([&] { return ReceivedHex(*device) == hex; });
    }
};

// --- Which port the open button opens ---

struct PortValueCase {
    const char* name;
    QByteArray settingsSection;  // before the [Ports] section
    QByteArray portsLines;       // "@" stands for the simulator's link path
    bool opens;
    int comNumber;       // ComNumber afterwards; 0: not checked
    const char* panel0;  // nullptr: panel 0 keeps its text
};

void PrintTo(const PortValueCase& c, std::ostream* os) {
    *os << c.name;
}

class PortValueRules : public SerialLinkTest,
                       public ::testing::WithParamInterface<PortValueCase> {};

TEST_P(PortValueRules, OpenButtonFollowsTheComnameValue) {
    const PortValueCase& c = GetParam();
    QByteArray ports = c.portsLines;
    ports.replace('@', link());
    writeSettings(settingsMapping(c.settingsSection, ports));
    const QString panelBefore = form->MainStatusBar->PanelText(0);

    click(form->ToolButton5);

    EXPECT_EQ(form->ComPort1->IsOpen(), c.opens);
    if (c.comNumber != 0) {
        EXPECT_EQ(form->ComPort1->ComNumber(), c.comNumber);
    }
    EXPECT_EQ(form->TK2CheckBox->isEnabled(), c.opens);
    EXPECT_EQ(form->TK3CheckBox->isEnabled(), c.opens);
    if (c.opens) {
        EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join('|').toStdString();
        EXPECT_EQ(form->MainStatusBar->PanelText(0), QString::fromUtf8(c.panel0));
        // The line really is the simulator's: a status request reaches it.
        click(form->ToolButton4);
        EXPECT_TRUE(device->waitForEvent(QStringLiteral("CMD status")));
    } else {
        EXPECT_EQ(boxes->texts(), QStringList{kPortBusy});
        EXPECT_EQ(form->MainStatusBar->PanelText(0), panelBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SerialLink, PortValueRules,
    ::testing::Values(
        PortValueCase{"Com3ThroughPortsMapping", "[Settings]\r\ncomname=COM3\r\n", "COM3=@\r\n",
                      true, 3, "COM3－－－OK"},
        PortValueCase{"NamesAreCaseInsensitive", "[settings]\r\nComName=com3\r\n", "com3=@\r\n",
                      true, 3, "com3－－－OK"},
        PortValueCase{"NoSettingsSectionMeansCom1", "", "COM1=@\r\n", true, 1, "com1－－－OK"},
        PortValueCase{"OtherSectionsAndCommentsAreNoObstacle",
                      "; written by hand\r\n[Window]\r\nleft=3\r\n[Settings]\r\n; the "
                      "reader\r\ncomname=COM2\r\n",
                      "COM2=@\r\n", true, 2, "COM2－－－OK"},
        // COM10 and up are no COM1: the name is refused, nothing opens.
        PortValueCase{"Com12NamesNoPort", "[Settings]\r\ncomname=COM12\r\n",
                      "COM1=@\r\nCOM12=/nonexistent/tty\r\n", false, 0, nullptr},
        PortValueCase{"Com10NamesNoPort", "[Settings]\r\ncomname=COM10\r\n", "COM1=@\r\n", false, 0,
                      nullptr},
        PortValueCase{"ComWithoutNumber", "[Settings]\r\ncomname=COM\r\n", "COM1=@\r\n", false, 0,
                      nullptr},
        PortValueCase{"ComWithLetter", "[Settings]\r\ncomname=COMx\r\n", "COM1=@\r\n", false, 0,
                      nullptr},
        PortValueCase{"Com0NamesNoPort", "[Settings]\r\ncomname=COM0\r\n", "COM1=@\r\n", false, 0,
                      nullptr},
        PortValueCase{"MappedDeviceMissing", "[Settings]\r\ncomname=COM3\r\n",
                      "COM1=@\r\nCOM3=/nonexistent/tty\r\n", false, 3, nullptr}),
    [](const ::testing::TestParamInfo<PortValueCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(SerialLinkTest, MissingSettingsFileMeansCom1OnTheFirstSerialDevice) {
    ASSERT_TRUE(QFile::remove(settingsPath()));
    click(form->ToolButton5);

    EXPECT_EQ(form->ComPort1->ComNumber(), 1);
    EXPECT_EQ(form->ComPort1->DevicePath(), QStringLiteral("/dev/ttyS0"));
    // Whether this machine has a usable /dev/ttyS0 is not ours to know; the
    // outcome must be one or the other, told the usual way.
    if (form->ComPort1->IsOpen()) {
        EXPECT_EQ(form->MainStatusBar->PanelText(0), QStringLiteral("com1－－－OK"));
        EXPECT_TRUE(boxes->texts().isEmpty());
    } else {
        EXPECT_EQ(boxes->texts(), QStringList{kPortBusy});
        EXPECT_EQ(form->MainStatusBar->PanelText(0), QString());
    }
}

// --- Open, reopen, close ---

TEST_F(SerialLinkTest, CloseShowsTheComNumberAndDisablesTheTrackBoxes) {
    click(form->ToolButton6);  // before any open
    EXPECT_EQ(form->MainStatusBar->PanelText(0), QStringLiteral("COM1:Close"));
    EXPECT_FALSE(form->ComPort1->IsOpen());

    writeSettings(settingsMapping("[Settings]\r\ncomname=COM3\r\n", "COM3=" + link() + "\r\n"));
    openPort();
    setTicked(form->TK2CheckBox, true);
    // The panel comes from the port's number, never from the file.
    writeSettings(settingsMapping("[Settings]\r\ncomname=COM5\r\n", "COM3=" + link() + "\r\n"));
    click(form->ToolButton6);

    EXPECT_FALSE(form->ComPort1->IsOpen());
    EXPECT_EQ(form->MainStatusBar->PanelText(0), QStringLiteral("COM3:Close"));
    EXPECT_FALSE(form->TK1CheckBox->isEnabled());
    EXPECT_FALSE(form->TK2CheckBox->isEnabled());
    EXPECT_FALSE(form->TK3CheckBox->isEnabled());
    EXPECT_TRUE(form->TK2CheckBox->isChecked()) << "closing keeps the ticks";
}

TEST_F(SerialLinkTest, OpenWhileOpenMovesToThePortNowInTheFile) {
    SimulatedDevice second;
    ASSERT_TRUE(second.isReady());
    const QByteArray ports = "COM1=" + link() + "\r\nCOM2=" + second.linkPath().toUtf8() + "\r\n";
    writeSettings(settingsMapping("[Settings]\r\ncomname=COM1\r\n", ports));
    openPort();
    EXPECT_EQ(form->MainStatusBar->PanelText(0), QStringLiteral("COM1－－－OK"));

    writeSettings(settingsMapping("[Settings]\r\ncomname=COM2\r\n", ports));
    click(form->ToolButton5);

    ASSERT_TRUE(form->ComPort1->IsOpen()) << boxes->texts().join('|').toStdString();
    EXPECT_EQ(form->ComPort1->ComNumber(), 2);
    EXPECT_EQ(form->MainStatusBar->PanelText(0), QStringLiteral("COM2－－－OK"));
    EXPECT_TRUE(boxes->texts().isEmpty());

    device->clearEvents();
    click(form->ToolButton3);
    EXPECT_TRUE(second.waitForEvent(QStringLiteral("CMD reset")));
    pump(50);
    EXPECT_TRUE(device->events(QStringLiteral("RX ")).isEmpty()) << "the first port was not closed";

    // Once more on the same port: closed, then opened again, still usable.
    click(form->ToolButton5);
    ASSERT_TRUE(form->ComPort1->IsOpen()) << boxes->texts().join('|').toStdString();
    click(form->ToolButton4);
    EXPECT_TRUE(second.waitForEvent(QStringLiteral("CMD status")));
}

TEST_F(SerialLinkTest, FailedReopenLeavesThePortClosedAndTheRestAsItWas) {
    openPort();
    const QString panel = form->MainStatusBar->PanelText(0);
    writeSettings(settingsMapping("[Settings]\r\ncomname=COMx\r\n", "COM1=" + link() + "\r\n"));

    click(form->ToolButton5);

    EXPECT_FALSE(form->ComPort1->IsOpen());
    EXPECT_EQ(boxes->texts(), QStringList{kPortBusy});
    EXPECT_TRUE(form->TK2CheckBox->isEnabled());
    EXPECT_TRUE(form->TK3CheckBox->isEnabled());
    EXPECT_EQ(form->MainStatusBar->PanelText(0), panel);
}

TEST_F(SerialLinkTest, PortHeldByAnotherProgramCannotBeOpened) {
    // Another program holds the line. Qt marks it with a lock file named
    // after the path; the kernel's exclusive mode would not stop root.
    QSerialPort holder;
    holder.setPortName(device->linkPath());
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << holder.errorString().toStdString();

    click(form->ToolButton5);
    EXPECT_FALSE(form->ComPort1->IsOpen());
    EXPECT_EQ(boxes->texts(), QStringList{kPortBusy});
    EXPECT_FALSE(form->TK2CheckBox->isEnabled());

    holder.close();
    boxes->clear();
    openPort();
    EXPECT_TRUE(boxes->texts().isEmpty());
}

// --- What crosses the line ---

TEST_F(SerialLinkTest, ButtonsPutTheirCommandsOnTheLineByteForByte) {
    openPort();
    device->clearEvents();
    click(form->ToolButton3);
    EXPECT_TRUE(waitForReceived(QStringLiteral("1B30")));
    device->clearEvents();
    click(form->ToolButton4);
    EXPECT_TRUE(waitForReceived(QStringLiteral("1B6A")));
    pump(50);
    EXPECT_EQ(ReceivedHex(*device), QStringLiteral("1B6A")) << "more than the command was sent";
}

TEST_F(SerialLinkTest, SendCommandReturnsOnlyOnceTheBytesHaveLeftTheProgram) {
    openPort();
    device->clearEvents();
    // The largest command the device takes, in one block.
    QByteArray command;
    for (int i = 0; i < kx518::kSendBufferSize; ++i)
        command += QByteArray::number(0x20 + i % 0x50, 16).toUpper();
    form->SendCommand(command);
    // Nothing is left for the event loop to send: the drain wait pushed it
    // out. The count still holds the line's own time for the bytes, which
    // runs out by itself.
    EXPECT_LE(form->ComPort1->OutputBufferCount(), kx518::kSendBufferSize);
    EXPECT_TRUE(waitUntil([&] { return form->ComPort1->OutputBufferCount() == 0; }));
    EXPECT_TRUE(waitForReceived(QString::fromLatin1(command)));
}

TEST_F(SerialLinkTest, ChunksReachTheReadHandlerAsUppercaseHex) {
    openPort();
    setTicked(form->TK2CheckBox, true);
    click(form->BitBtn1);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));

    // The read finds its markers in the hex text of the bytes: a card shown
    // means they came as uppercase hex, whatever the chunks.
    device->control(QStringLiteral("send 1b7331b4ae3f1c"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD read 1"), 2));
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("1串"));
    EXPECT_EQ(handledHex, QByteArray("1B7331B4AE3F1C"));
}

// --- The device going away ---

struct VanishCase {
    const char* name;
    bool noticedBySend;  // a command is sent before the receive side notices
};

void PrintTo(const VanishCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceVanishes : public SerialLinkTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(DeviceVanishes, PortClosesOnceEndsTheReadAndCanBeOpenedAgain) {
    openPort();
    setTicked(form->TK2CheckBox, true);
    click(form->BitBtn1);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));
    QSignalSpy lost(form->ComPort1, &kx518::SerialLink::LineLost);
    device->control(QStringLiteral("hangup"));
    if (GetParam().noticedBySend) {
        // Give the simulator time to hang up without letting the window see it.
        QThread::msleep(200);
        form->ToolButton4Click();
    }
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("HUNGUP")));
    ASSERT_TRUE(waitUntil([&] { return !form->ComPort1->IsOpen(); }));

    EXPECT_EQ(form->MainStatusBar->PanelText(0), QStringLiteral("COM1:Close"));
    EXPECT_FALSE(form->TK2CheckBox->isEnabled());
    EXPECT_FALSE(form->TK3CheckBox->isEnabled());
    EXPECT_TRUE(boxes->texts().isEmpty()) << "losing the line shows no box";
    EXPECT_FALSE(form->OperationArmed()) << "no card can come over a lost line";
    EXPECT_FALSE(form->OpenTimer->isActive());
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));

    // A dead line must not keep the program busy.
    const auto cpuBefore = ProcessCpuTime();
    pump(300);
    const auto cpuUsed = ProcessCpuTime() - cpuBefore;
    EXPECT_LT(cpuUsed, std::chrono::milliseconds(100)) << cpuUsed.count() << " us of CPU in 300 ms";
    EXPECT_EQ(lost.count(), 1);

    device->control(QStringLiteral("restore"));
    // The events before it went with the open's reset (openPort).
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("READY "), 1));
    openPort();
    EXPECT_EQ(form->MainStatusBar->PanelText(0), QStringLiteral("COM1－－－OK"));
    EXPECT_TRUE(form->TK2CheckBox->isEnabled());
    click(form->ToolButton4);
    EXPECT_TRUE(device->waitForEvent(QStringLiteral("CMD status")));
}

INSTANTIATE_TEST_SUITE_P(SerialLink, DeviceVanishes,
                         ::testing::Values(VanishCase{"NoticedByTheReceiveSide", false},
                                           VanishCase{"NoticedWhileSending", true}),
                         [](const ::testing::TestParamInfo<VanishCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Errors that reach the event loop ---

TEST_F(SerialLinkTest, ErrorReachingTheEventLoopShowsItsTextInTheErrorBox) {
    openPort();
    device->clearEvents();
    // One byte more than the device takes: SendCommand refuses it.
    const QByteArray tooLong(2 * (kx518::kSendBufferSize + 1), 'A');
    kx518::DeliverGuarded([&] {
        form->SendCommand(tooLong);
        return true;
    });

    ASSERT_EQ(boxes->boxNames(), QStringList{QStringLiteral("ErrorBox")});
    EXPECT_TRUE(boxes->texts().at(0).contains(QStringLiteral("302")))
        << boxes->texts().at(0).toStdString();
    // Nothing of it went out, and the program goes on.
    EXPECT_TRUE(form->ComPort1->IsOpen());
    click(form->ToolButton4);
    EXPECT_TRUE(waitForReceived(QStringLiteral("1B6A")));
}

TEST_F(SerialLinkTest, LineThatTakesNothingFillsTheOutputBufferAndFailsTheTickNotThePort) {
    StuckLine line;
    ASSERT_FALSE(line.slavePath().isEmpty());
    writeSettings(settingsMapping("[Settings]\r\ncomname=COM1\r\n",
                                  "COM1=" + line.slavePath().toUtf8() + "\r\n"));
    openPort();
    kx518::ProtocolTiming().drainLimit =
        std::chrono::milliseconds(0);  // the drain wait gives up at once
    QSignalSpy lost(form->ComPort1, &kx518::SerialLink::LineLost);

    // A write waits for its swipe, four ticks into the wait.
    kx518::ProtocolTiming().tick = std::chrono::seconds(60);
    setTicked(form->TK2CheckBox, true);
    form->Track2Memo->setPlainText(QStringLiteral("1"));
    click(form->BitBtn3);
    ASSERT_TRUE(form->OpenTimer->isActive());
    for (int i = 0; i < 4; ++i) form->OpenTimerTimer();
    ASSERT_EQ(form->l_timer->text(), QStringLiteral("4"));

    // Commands pile up in the kernel, then in the port's own buffer and the
    // queue, until the next one does not fit any more.
    const QByteArray command(2 * kx518::kSendBufferSize, '5');
    std::string refusal;
    for (int sent = 0; sent < 200 && refusal.empty(); ++sent) {
        try {
            form->SendCommand(command);
        } catch (const kx518::PortError& error) {
            refusal = error.what();
        }
        ASSERT_TRUE(form->ComPort1->IsOpen()) << "closed after " << sent << " commands";
    }
    ASSERT_FALSE(refusal.empty()) << "the output buffer never filled";
    EXPECT_TRUE(QString::fromStdString(refusal).contains(QStringLiteral("output buffer full")))
        << refusal;
    // What still fits is taken, to the last byte.
    for (int room;
         (room = kx518::SerialLink::kOutputBufferSize - form->Commands()->BytesHeld()) > 0;) {
        ASSERT_NO_THROW(
            form->SendCommand(command.left(2 * std::min(room, kx518::kSendBufferSize))));
    }
    EXPECT_EQ(form->Commands()->BytesHeld(), kx518::SerialLink::kOutputBufferSize);
    EXPECT_EQ(lost.count(), 0) << "a slow line is not a lost line";

    // The poll of a tick during the write fails: the error reaches the event
    // loop, the count stays, the timer goes on.
    kx518::DeliverGuarded([&] {
        form->OpenTimerTimer();
        return true;
    });
    ASSERT_EQ(boxes->boxNames(), QStringList{QStringLiteral("ErrorBox")});
    EXPECT_TRUE(boxes->texts().at(0).contains(QStringLiteral("发送缓冲区已满")))
        << boxes->texts().at(0).toStdString();
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("4"));
    EXPECT_TRUE(form->OpenTimer->isActive());
    EXPECT_TRUE(form->ComPort1->IsOpen());

    // Once the far end reads again, everything queued goes out and ticks poll
    // again: at the line's pace, some eight seconds for a full buffer.
    QByteArray received;
    ASSERT_TRUE(waitUntil(
        [&] {
            received += line.drain();
            return form->Commands()->BytesHeld() == 0;  // the queue's as well as the port's
        },
        30000));
    form->OpenTimerTimer();
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("5"));
    ASSERT_TRUE(waitUntil([&] {
        received += line.drain();
        return received.endsWith(QByteArray::fromHex("1B6A"));
    }));
    EXPECT_EQ(lost.count(), 0);
}

// --- A paced line ---

// The simulator carries bytes at 9600 baud and hands replies over in USB
// adapter bursts; the window's port counts its output as the UART would.
class PacedLine : public SerialLinkTest {
  protected:
    SimulatedDevice::Options deviceOptions() const override {
        SimulatedDevice::Options options;
        options.baud = kx518::SerialLink::kBaudRate;
        options.usbLatencyMs = 16;
        return options;
    }
    void SetUp() override {
        SerialLinkTest::SetUp();
        if (HasFatalFailure()) return;
        modelTheLine();
        kx518::ProtocolTiming().tick = std::chrono::seconds(60);
        openPort();
    }
};

TEST_F(PacedLine, SendWaitsForTheLineAndACardIsWritten) {
    setTicked(form->TK2CheckBox, true);
    form->Track2Memo->setPlainText(QStringLiteral("NO.0001"));
    device->clearEvents();

    click(form->BitBtn3);
    // The press returned with the frame on its way (or waiting for its card's
    // record to reach the disk): the window is free while the line carries it
    // (12 bytes, 12.5 ms at 9600 baud) and the device settles.
    EXPECT_FALSE(form->Commands()->Idle());
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD write 4E4F2E30303031 -")));
    ASSERT_TRUE(waitUntil([&] { return form->Commands()->Idle(); }));
    EXPECT_EQ(form->ComPort1->OutputBufferCount(), 0);

    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("WROTE 1")));
    ASSERT_TRUE(waitUntil([&] { return !form->Memo1->toPlainText().isEmpty(); }));
    EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("磁道1卡号:NO.0001"));
    EXPECT_EQ(device->journal(), QStringList{QStringLiteral("4E4F2E30303031 -")});
}

// The device says a card's success twice, the second while the run's next
// frame is still on the line (119 bytes, some 124 ms at 9600 baud): the
// device had not got that frame when it answered, so the answer is the card
// before's again, no card of the new frame.
TEST_F(PacedLine, SuccessSaidAgainWhileTheNextFrameIsOnTheLineIsNoCard) {
    setTicked(form->TK2CheckBox, true);
    setTicked(form->TK3CheckBox, true);
    setTicked(form->TK2AutoIncCheckBox, true);
    const QString track1 = QString(72, QLatin1Char('A')) + QStringLiteral("0001");
    const QString track2(37, QLatin1Char('7'));
    form->Track2Memo->setPlainText(track1);
    form->Track3Memo->setPlainText(track2);
    form->WriteCountEdit->setText(QStringLiteral("3"));
    click(form->BitBtn3);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD write ")));
    ASSERT_TRUE(waitUntil([&] { return form->Commands()->Idle(); }));
    const QString card1 = QStringLiteral("磁道1卡号:%1\n磁道2卡号:%2").arg(track1, track2);

    QSignalSpy sent(form->Commands(), &kx518::CommandQueue::CommandSent);
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(waitUntil([&] {
        return form->Memo1->toPlainText() == card1 &&
               std::any_of(sent.begin(), sent.end(), [](const QList<QVariant>& args) {
                   return args.at(0).toByteArray().startsWith("\x1B\x74");
               });
    }));
    device->beforeAnswer = nullptr;  // the answer comes while the frame crosses
    ASSERT_TRUE(deliver(QStringLiteral("1B7270")));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write "), 2));
    ASSERT_TRUE(waitUntil([&] { return form->Commands()->Idle(); }));
    EXPECT_EQ(form->Memo1->toPlainText(), card1);
    EXPECT_EQ(device->journal().size(), 1);
}

}  // namespace

namespace {

// The device's own record of when it took each command shows every command
// at least the settle after the one before: the queue that spaces them runs
// on the event loop, but the device sees the spacing of the protocol. Runs
// on the shipped settle of 200 ms.
TEST_F(PacedLine, DeviceGetsItsQuietAfterEveryCommand) {
    const std::chrono::milliseconds settle = kx518::Timing{}.drainSettle;
    kx518::ProtocolTiming().drainSettle = settle;
    ASSERT_TRUE(device->configure(QStringLiteral("fail-every 2")));
    ASSERT_TRUE(device->configure(QStringLiteral("auto 0")));
    setTicked(form->TK2CheckBox, true);
    setTicked(form->TK2AutoIncCheckBox, true);
    form->Track2Memo->setPlainText(QStringLiteral("NO.0001"));
    form->WriteCountEdit->setText(QStringLiteral("3"));
    device->clearEvents();

    click(form->BitBtn3);
    // Three cards, every second swipe failing: frames, resets and frames again.
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE "), 3, 20000));
    ASSERT_TRUE(waitUntil([&] { return form->Commands()->Idle(); }, 5000));
    const QStringList commands = device->commands();
    const QList<qint64> times = device->commandTimes();
    ASSERT_GE(commands.size(), 5) << commands.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(commands.contains(QStringLiteral("reset")));
    for (qsizetype i = 1; i < times.size(); ++i) {
        // Milliseconds on the device's clock: one of rounding.
        EXPECT_GE(times[i] - times[i - 1], settle.count() - 1)
            << commands[i - 1].toStdString() << " then " << commands[i].toStdString();
    }
}

}  // namespace
