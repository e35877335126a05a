// The serial devices the settings dialog offers: their order, and what the
// system's own source gives.

#include <gtest/gtest.h>

#include "device/SerialDevices.h"

namespace kx518 {
namespace {

QStringList Paths(const QList<SerialDevice>& devices) {
    QStringList paths;
    for (const SerialDevice& device : devices) paths << device.path;
    return paths;
}

SerialDevice Device(const char* path, bool usb) {
    return {QLatin1String(path), QString(), QString(), QString(), usb};
}

TEST(PortList, UsbAdaptersComeFirstThenByPathWithNumbersAsNumbers) {
    struct Case {
        const char* name;
        QList<SerialDevice> given;
        QStringList expected;
    };
    const Case kCases[] = {
        {"none", {}, {}},
        {"adapter after the onboard ports",
         {Device("/dev/ttyS0", false), Device("/dev/ttyS1", false), Device("/dev/ttyUSB0", true)},
         {"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS1"}},
        {"ten after two",
         {Device("/dev/ttyUSB10", true), Device("/dev/ttyUSB2", true), Device("/dev/ttyS10", false),
          Device("/dev/ttyS2", false)},
         {"/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyS2", "/dev/ttyS10"}},
        {"ACM and USB adapters together",
         {Device("/dev/ttyUSB0", true), Device("/dev/ttyAMA0", false),
          Device("/dev/ttyACM0", true)},
         {"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyAMA0"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Paths(InChoiceOrder(c.given)), c.expected);
    }
}

TEST(PortList, TheSourceCanBeReplacedAndRestored) {
    OverrideSerialDeviceSourceForTesting([] {
        return QList<SerialDevice>{Device("/dev/ttyS3", false), Device("/dev/ttyUSB0", true)};
    });
    EXPECT_EQ(Paths(AvailableSerialDevices()), (QStringList{"/dev/ttyUSB0", "/dev/ttyS3"}));
    OverrideSerialDeviceSourceForTesting({});
    EXPECT_EQ(Paths(AvailableSerialDevices()), Paths(InChoiceOrder(SystemSerialDevices())));
}

// Whatever this machine has: every entry names a device node.
TEST(PortList, SystemDevicesNameDeviceNodes) {
    for (const SerialDevice& device : SystemSerialDevices()) {
        SCOPED_TRACE(device.path.toStdString());
        EXPECT_TRUE(device.path.startsWith(QLatin1String("/dev/")));
    }
}

}  // namespace
}  // namespace kx518
