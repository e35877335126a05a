#include "device/SerialDevices.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>
#include <tuple>

namespace kx518 {

namespace {

SerialDeviceSource& OverriddenSource() {
    static SerialDeviceSource source;
    return source;
}

// Whether the kernel attached the tty below a USB device: its sysfs entry
// leads through the USB bus. Qt's vendor number covers adapters whose
// entry does not resolve (no sysfs in a container).
bool AttachedThroughUsb(const QSerialPortInfo& info) {
    if (info.hasVendorIdentifier()) return true;
    const QString device =
        QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(info.portName()))
            .canonicalFilePath();
    return device.contains(QLatin1String("/usb"));
}

// A path as its stem and trailing number, so that ttyUSB2 comes before
// ttyUSB10; the path itself settles the rest.
std::tuple<QString, qulonglong, QString> PathOrder(const QString& path) {
    qsizetype stem = path.size();
    while (stem > 0 && path.at(stem - 1).isDigit()) --stem;
    return {path.left(stem), path.mid(stem).toULongLong(), path};
}

}  // namespace

QList<SerialDevice> SystemSerialDevices() {
    QList<SerialDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        devices.append({info.systemLocation(), info.description(), info.manufacturer(),
                        info.serialNumber(), AttachedThroughUsb(info)});
    }
    return devices;
}

QList<SerialDevice> InChoiceOrder(QList<SerialDevice> devices) {
    std::stable_sort(devices.begin(), devices.end(),
                     [](const SerialDevice& a, const SerialDevice& b) {
                         if (a.isUsb != b.isUsb) return a.isUsb;
                         return PathOrder(a.path) < PathOrder(b.path);
                     });
    return devices;
}

QList<SerialDevice> AvailableSerialDevices() {
    const SerialDeviceSource& source = OverriddenSource();
    return InChoiceOrder(source ? source() : SystemSerialDevices());
}

void OverrideSerialDeviceSourceForTesting(SerialDeviceSource source) {
    OverriddenSource() = std::move(source);
}

}  // namespace kx518
