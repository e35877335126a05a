#include "device/SerialDevices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <algorithm>
#include <tuple>

namespace kx518 {

namespace {

SerialDeviceSource& OverriddenSource() {
    static SerialDeviceSource source;
    return source;
}

QString& OverriddenLinkFolder() {
    static QString folder;
    return folder;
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

QString StableLinkFolder() {
    const QString& folder = OverriddenLinkFolder();
    return folder.isEmpty() ? QStringLiteral("/dev/serial/by-id") : folder;
}

void OverrideStableLinkFolderForTesting(const QString& folder) {
    OverriddenLinkFolder() = folder;
}

namespace {

// The links in folder by the file each leads to, the folder read once.
// Sorted by name, so that of two links to one node the same one is offered
// each time.
QHash<QString, QString> StableLinksByTarget(const QString& folder) {
    QHash<QString, QString> links;
    for (const QFileInfo& link : QDir(folder).entryInfoList(
             QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = link.canonicalFilePath();
        if (link.isSymLink() && !target.isEmpty() && !links.contains(target))
            links.insert(target, link.absoluteFilePath());
    }
    return links;
}

QString LinkTo(const QString& node, const QHash<QString, QString>& links) {
    const QString target = QFileInfo(node).canonicalFilePath();
    return target.isEmpty() ? QString() : links.value(target);
}

}  // namespace

QString StableLinkFor(const QString& node, const QString& folder) {
    return LinkTo(node, StableLinksByTarget(folder));
}

QList<SerialDevice> AvailableSerialDevices() {
    const SerialDeviceSource& source = OverriddenSource();
    QList<SerialDevice> devices = source ? source() : SystemSerialDevices();
    const QHash<QString, QString> links = StableLinksByTarget(StableLinkFolder());
    for (SerialDevice& device : devices) {
        if (device.stableLink.isEmpty()) device.stableLink = LinkTo(device.path, links);
    }
    return InChoiceOrder(devices);
}

void OverrideSerialDeviceSourceForTesting(SerialDeviceSource source) {
    OverriddenSource() = std::move(source);
}

}  // namespace kx518
