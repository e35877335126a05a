#pragma once
// The serial devices present on this machine, as the port settings dialog
// offers them for a COM name. The list comes from a source that tests can
// replace; the program's own source asks Qt's serial port information.
//
// A USB adapter's node (/dev/ttyUSB0) goes to whichever adapter the kernel
// finds first, so it moves after a replug or with a second adapter. udev
// also names each adapter by its maker, model and serial number in
// /dev/serial/by-id/; that link follows the adapter to its node of the day.

#include <QList>
#include <QString>
#include <functional>

namespace kx518 {

struct SerialDevice {
    QString path;  // /dev/ttyUSB0
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool isUsb = false;  // a USB serial adapter
    // Its link in the folder of stable names, empty when it has none.
    QString stableLink{};  // /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0

    // What a mapping to this device should hold: the stable link where there
    // is one, else the node.
    QString MappingPath() const { return stableLink.isEmpty() ? path : stableLink; }
};

using SerialDeviceSource = std::function<QList<SerialDevice>()>;

// Every serial device Qt finds (QSerialPortInfo::availablePorts()).
QList<SerialDevice> SystemSerialDevices();

// The devices in the order the operator is offered them: USB adapters first,
// as a KX-518 is mostly attached through one, then by path.
QList<SerialDevice> InChoiceOrder(QList<SerialDevice> devices);

// The folder of stable names, /dev/serial/by-id unless a test points it at
// a folder of its own.
QString StableLinkFolder();
void OverrideStableLinkFolderForTesting(const QString& folder);  // empty restores

// The link in folder that leads to the same file as node; empty when none
// does (no such folder, as on a machine without USB adapters).
QString StableLinkFor(const QString& node, const QString& folder);

// The devices of the current source with their stable links, in choice order.
QList<SerialDevice> AvailableSerialDevices();
void OverrideSerialDeviceSourceForTesting(SerialDeviceSource source);  // empty restores

}  // namespace kx518
