#pragma once
// The serial devices present on this machine, as the port settings dialog
// offers them for a COM name. The list comes from a source that tests can
// replace; the program's own source asks Qt's serial port information.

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
};

using SerialDeviceSource = std::function<QList<SerialDevice>()>;

// Every serial device Qt finds (QSerialPortInfo::availablePorts()).
QList<SerialDevice> SystemSerialDevices();

// The devices in the order the operator is offered them: USB adapters first,
// as a KX-518 is mostly attached through one, then by path.
QList<SerialDevice> InChoiceOrder(QList<SerialDevice> devices);

// The devices of the current source, in choice order.
QList<SerialDevice> AvailableSerialDevices();
void OverrideSerialDeviceSourceForTesting(SerialDeviceSource source);  // empty restores

}  // namespace kx518
