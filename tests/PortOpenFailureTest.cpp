// Why the port did not open, as the status bar tells the operator: a missing
// device, one held by another program, one this user may not use (with the
// fix), and the reason taken back once the port opens.

#include <gtest/gtest.h>

#include <QSerialPort>
#include <cerrno>
#include <climits>
#include <cstring>

#include "device/PortOpening.h"
#include "operations/CardTexts.h"
#include "support/WindowFixture.h"

namespace kx518 {
namespace {

TEST(OpenFailure, ThePortsReportAndTheUsersAccessTellTheProblem) {
    struct Case {
        const char* name;
        QSerialPort::SerialPortError error;
        int accessError;  // 0: the user may read and write the device
        OpenProblem expected;
    };
    const Case kCases[] = {
        {"no such device", QSerialPort::DeviceNotFoundError, 0, OpenProblem::Missing},
        {"node without a device behind it", QSerialPort::ResourceError, 0, OpenProblem::Missing},
        {"refused to a user outside the device's group", QSerialPort::PermissionError, EACCES,
         OpenProblem::NoPermission},
        {"refused though the user may use it: held elsewhere", QSerialPort::PermissionError, 0,
         OpenProblem::Busy},
        {"a path too long is no refusal", QSerialPort::PermissionError, ENAMETOOLONG,
         OpenProblem::Other},
        {"not a serial device", QSerialPort::UnsupportedOperationError, 0, OpenProblem::Other},
        {"anything else", QSerialPort::UnknownError, 0, OpenProblem::Other},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        const OpenProblem problem =
            ClassifyOpenFailure(c.error, QStringLiteral("/dev/ttyUSB0"), [&](const QString& path) {
                asked << path;
                return c.accessError;
            });
        EXPECT_EQ(problem, c.expected);
        if (c.error == QSerialPort::PermissionError) {
            EXPECT_EQ(asked, QStringList{QStringLiteral("/dev/ttyUSB0")});
        }
    }
}

TEST(OpenFailure, TextsNameTheDeviceAndTheFix) {
    const QString usb = QStringLiteral("/dev/ttyUSB0");
    auto text = [](OpenProblem problem, const char* com, const QString& device,
                   const Failure& failure = {}) {
        return texts::PortProblem({problem, QLatin1String(com), device, failure});
    };
    EXPECT_EQ(text(OpenProblem::Missing, "COM3", usb),
              QStringLiteral("COM3 找不到设备 /dev/ttyUSB0，请检查连接"));
    EXPECT_EQ(text(OpenProblem::Missing, "COM0", QString()), QStringLiteral("COM0 没有对应的设备"));
    EXPECT_EQ(text(OpenProblem::Busy, "COM3", usb),
              QStringLiteral("COM3 的设备 /dev/ttyUSB0 正被其他程序使用"));
    EXPECT_EQ(
        text(OpenProblem::NoPermission, "COM3", usb),
        QStringLiteral("COM3 无权使用 /dev/ttyUSB0：请 sudo adduser $USER dialout 后重新登录"));
    EXPECT_EQ(text(OpenProblem::NotAPortName, "COMx", QString()),
              QStringLiteral("设置的串口名“COMx”无效"));
    EXPECT_EQ(text(OpenProblem::Other, "COM3", usb, Failure{QStringLiteral("open"), usb, "x"}),
              QStringLiteral("COM3 无法打开：无法打开 /dev/ttyUSB0: x"));
    EXPECT_EQ(text(OpenProblem::Other, "COM3", usb,
                   Failure{QStringLiteral("open"), usb, kx518::SystemReason(EBUSY)}),
              QStringLiteral("COM3 无法打开：无法打开 /dev/ttyUSB0: 设备或文件正忙"));
}

// A device path longer than the system takes.
QString LongPath() {
    return QStringLiteral("/dev/") + QString(PATH_MAX, QLatin1Char('x'));
}

// The open sequence reports each failure as data: which problem, the port
// as its number names it, the device tried and the line for standard error.
TEST(OpenComPort, ReportsWhatFailedAsData) {
    struct Case {
        const char* name;
        QByteArray comName;
        std::optional<QString> device;  // nullopt: the look-up fails
        OpenProblem problem;
        QString comNumberName;
        QString devicePath;
        QString line;
        int lookedUp;  // the number looked up; 0: none
    };
    const Case kCases[] = {
        {"no digit in the name", "COMx", QString(), OpenProblem::NotAPortName, "COMx", QString(),
         "cannot open COMx: not a port name", 0},
        {"look-up fails", "COM4", std::nullopt, OpenProblem::Other, "COM4", QString(),
         "cannot read /s.ini: Permission denied", 4},
        {"no device for the number", "com0", QString(), OpenProblem::Missing, "COM0", QString(),
         "cannot open COM0: no such port", 0},
        {"device missing", "COM3", QStringLiteral("/nonexistent/tty"), OpenProblem::Missing, "COM3",
         "/nonexistent/tty", "", 3},
        {"two-digit number", "COM10", QString(), OpenProblem::NotAPortName, "COM10", QString(),
         "cannot open COM10: not a port name", 0},
        {"device path too long", "COM2", LongPath(), OpenProblem::Other, "COM2", LongPath(),
         "cannot open " + LongPath() + ": " + QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)),
         2},
    };
    Timing timing;
    timing.reopenPause = std::chrono::milliseconds(0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SerialLink port;
        int asked = 0;
        const DeviceLookup lookup = [&](int number, Failure* failure) {
            asked = number;
            if (!c.device) *failure = Failure{"read", "/s.ini", "Permission denied"};
            return c.device;
        };
        const std::optional<PortOpenFailure> failed = OpenComPort(port, c.comName, lookup, timing);
        ASSERT_TRUE(failed.has_value());
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(failed->problem, c.problem);
        EXPECT_EQ(failed->comName, c.comNumberName);
        EXPECT_EQ(failed->devicePath, c.devicePath);
        const QString line = failed->failure.Line();
        if (c.line.isEmpty()) {
            EXPECT_TRUE(line.startsWith("cannot open /nonexistent/tty: ")) << line.toStdString();
        } else {
            EXPECT_EQ(line, c.line);
        }
        EXPECT_EQ(asked, c.lookedUp);
    }
}

// The window: panel 2 carries the reason; the box and panel 0 stay as they
// always were.
class PortOpenFailureWindow : public kx518test::WindowFixture {
  protected:
    QString notice() const { return form->MainStatusBar->PanelText(2); }

    // Presses "端口打开" expecting it to fail with the operator's box.
    void pressOpenExpectingFailure() {
        boxes->clear();
        const QString panel0 = form->MainStatusBar->PanelText(0);
        click(form->ToolButton5);
        EXPECT_FALSE(form->ComPort1->IsOpen());
        EXPECT_EQ(boxes->texts(), QStringList{QStringLiteral("串口不存在或被占用。")});
        EXPECT_EQ(form->MainStatusBar->PanelText(0), panel0);
    }
};

TEST_F(PortOpenFailureWindow, StatusBarSaysWhyThePortDidNotOpen) {
    struct Case {
        const char* name;
        QByteArray settings;
        QString notice;
    };
    const Case kCases[] = {
        {"mapped device missing",
         "[Settings]\r\ncomname=COM3\r\n[Ports]\r\nCOM3=/nonexistent/tty\r\n",
         QStringLiteral("COM3 找不到设备 /nonexistent/tty，请检查连接")},
        {"no device for COM0", "[Settings]\r\ncomname=COM0\r\n",
         QStringLiteral("COM0 没有对应的设备")},
        {"not a port name", "[Settings]\r\ncomname=COMx\r\n",
         QStringLiteral("设置的串口名“COMx”无效")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.settings);
        pressOpenExpectingFailure();
        EXPECT_EQ(notice(), c.notice);
    }
}

// Another program has the device: here a second port of this process, whose
// lock on the device refuses the window's open as another program's would.
TEST_F(PortOpenFailureWindow, ADeviceHeldElsewhereIsReportedBusy) {
    QSerialPort holder(device->linkPath());
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << holder.errorString().toStdString();
    pressOpenExpectingFailure();
    EXPECT_EQ(notice(), QStringLiteral("COM1 的设备 %1 正被其他程序使用").arg(device->linkPath()));

    holder.close();
    openPort();
    EXPECT_TRUE(notice().isEmpty()) << "the reason is taken back once the port opens";
}

// A reason already replaced by another notice is that notice's to keep.
TEST_F(PortOpenFailureWindow, OpeningKeepsALaterNotice) {
    writeSettings(
        "[Settings]\r\ncomname=COM3\r\n[Ports]\r\nCOM3=/nonexistent/tty\r\n"
        "COM1=" +
        device->linkPath().toUtf8() + "\r\n");
    pressOpenExpectingFailure();
    ASSERT_FALSE(notice().isEmpty());
    click(form->BitBtn1);  // read with the port closed
    const QString later = notice();
    ASSERT_NE(later, QStringLiteral("COM3 找不到设备 /nonexistent/tty，请检查连接"));

    writeSettings("[Settings]\r\ncomname=COM1\r\n[Ports]\r\nCOM1=" + device->linkPath().toUtf8() +
                  "\r\n");
    openPort();
    EXPECT_EQ(notice(), later);
}

// The permission fix is read whole in the panel, for a usual adapter name.
TEST_F(PortOpenFailureWindow, ThePermissionFixFitsThePanel) {
    const QLabel* panel = form->MainStatusBar->Panel(2);
    for (const char* path : {"/dev/ttyUSB0", "/dev/ttyACM10", "/dev/ttyS3"}) {
        SCOPED_TRACE(path);
        const QString text = texts::PortProblem(
            {OpenProblem::NoPermission, QStringLiteral("COM8"), QLatin1String(path), Failure{}});
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(text), panel->contentsRect().width());
    }
}

}  // namespace
}  // namespace kx518
