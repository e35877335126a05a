// The serial devices the settings dialog offers: their order, their stable
// names, and what the system's own source gives.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "device/SerialDevices.h"

namespace kx518 {
namespace {

// Feeds hand-made device lists and a temporary folder of symbolic links to the device look-up,
// then compares the paths and links that come back. Lists go straight to InChoiceOrder, or reach
// AvailableSerialDevices through a replaced source; Paths cuts a result down to its paths, so
// those comparisons cover order alone. StableLinks builds its links afresh for each test. A
// replaced source or link folder stays in force after the call that sets it, so it has to be put
// back with an empty function or an empty string.
QStringList Paths(const QList<SerialDevice>& devices) {
    QStringList paths;
    for (const SerialDevice& device : devices) paths << device.path;
    return paths;
}

// The caller states whether the device is USB; nothing is worked out from the path. The three
// descriptive texts stay empty.
SerialDevice Device(const char* path, bool usb) {
    return {QLatin1String(path), QString(), QString(), QString(), usb};
}

TEST(PortList, UsbAdaptersComeFirstThenByPathWithNumbersAsNumbers) {
    struct Case {
        const char* name;
        QList<SerialDevice> given;
        QStringList expected;
    };
    // As plain text ttyUSB10 would sort before ttyUSB2, because '1' comes before '2'. In the last
    // case ttyAMA0 ends up behind ttyUSB0 although 'A' precedes 'U': the USB flag outranks the
    // path.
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
    // The source gives the onboard port first, so the swapped result shows that its list is put in
    // choice order.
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

// A folder of stable names as udev keeps it: links to nodes (plain files
// stand in for them here), among them a link whose adapter is gone.
class StableLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
        for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyS0"}) {
            QFile file(path(node));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Each pair is link name, then target. ttyUSB0 has two links, ttyS0 none, and ttyUSB9 is
        // never created, so its link dangles.
        const char* const kLinks[][2] = {
            {"usb-FTDI_A5-if00-port0", "ttyUSB0"},
            {"usb-Prolific_B7-if00-port0", "ttyUSB1"},
            {"usb-Zz_second_name_of_A5", "ttyUSB0"},
            {"usb-Gone-if00-port0", "ttyUSB9"},
        };
        for (const auto& link : kLinks) {
            ASSERT_TRUE(QFile::link(path(link[1]), folder() + '/' + link[0]));
        }
        ASSERT_TRUE(QFile::link(path("ttyUSB1"), path("elsewhere")));
    }
    // Runs even when an assertion ends the test early, so the folder never leaks into the next
    // test.
    void TearDown() override { OverrideStableLinkFolderForTesting(QString()); }
    QString folder() const { return m_dir.filePath(QStringLiteral("by-id")); }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QString link(const char* name) const { return folder() + '/' + QLatin1String(name); }

  private:
    QTemporaryDir m_dir;
};

TEST_F(StableLinks, ANodeIsFoundUnderTheLinkThatLeadsToIt) {
    struct Case {
        const char* name;
        QString node;
        QString folder;
        QString expected;
    };
    // The node may itself be a link: elsewhere leads to ttyUSB1, whose by-id link is expected.
    // ttyUSB9 gives an empty string although a link names it, since nothing exists there.
    const Case kCases[] = {
        {"adapter", path("ttyUSB0"), folder(), link("usb-FTDI_A5-if00-port0")},
        {"another adapter", path("ttyUSB1"), folder(), link("usb-Prolific_B7-if00-port0")},
        {"node named through a link", path("elsewhere"), folder(),
         link("usb-Prolific_B7-if00-port0")},
        {"no link", path("ttyS0"), folder(), QString()},
        {"no such node", path("ttyUSB9"), folder(), QString()},
        {"no such folder", path("ttyUSB0"), path("none"), QString()},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StableLinkFor(c.node, c.folder), c.expected);
    }
}

TEST_F(StableLinks, AvailableDevicesCarryTheirLinksFromTheFolderInUse) {
    EXPECT_EQ(StableLinkFolder(), QStringLiteral("/dev/serial/by-id"));
    OverrideSerialDeviceSourceForTesting([this] {
        return QList<SerialDevice>{Device("/dev/ttyS0", false),
                                   {path("ttyUSB0"), "FT232R", "FTDI", "A5", true}};
    });
    OverrideStableLinkFolderForTesting(folder());
    const QList<SerialDevice> devices = AvailableSerialDevices();
    // Restored before the first ASSERT, which could return early and leave a source holding a
    // pointer to a destroyed fixture.
    OverrideSerialDeviceSourceForTesting({});
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].path, path("ttyUSB0"));
    EXPECT_EQ(devices[0].stableLink, link("usb-FTDI_A5-if00-port0"));
    // With a stable link the mapping uses it; without one, as for ttyS0 below, it falls back to
    // the node's path.
    EXPECT_EQ(devices[0].MappingPath(), devices[0].stableLink);
    EXPECT_EQ(devices[1].stableLink, QString());
    EXPECT_EQ(devices[1].MappingPath(), QStringLiteral("/dev/ttyS0"));
}

}  // namespace
}  // namespace kx518
