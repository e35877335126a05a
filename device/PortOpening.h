#pragma once
// Opening the port a COM name stands for, as the open button does: close it,
// give the device the reopen pause, take the COM number from the name, look
// up its device and open that. A failure comes back as data (what failed,
// which device, the system's words); the words the operator reads are chosen
// above this layer.

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <functional>
#include <optional>

#include "device/PortOpenFailure.h"
#include "device/SerialLink.h"
#include "device/Timing.h"

namespace kx518 {

// The port number of a COM name: its 4th character as a digit ("COM3" -> 3,
// "COM12" -> 1); nullopt when missing or not a digit.
std::optional<int> PortNumberFromComName(const QByteArray& comName);

// Whether the running user may read and write a device.
using DeviceAccessCheck = std::function<bool(const QString& devicePath)>;
bool MayReadWrite(const QString& devicePath);  // access(R_OK | W_OK)

OpenProblem ClassifyOpenFailure(QSerialPort::SerialPortError error, const QString& devicePath,
                                const DeviceAccessCheck& mayReadWrite = MayReadWrite);

// The device a COM number stands for; nullopt, with *failure saying why,
// when it cannot be looked up.
using DeviceLookup = std::function<std::optional<QString>(int comNumber, Failure* failure)>;

// Closes port, waits timing.reopenPause, and opens it on the number comName
// gives, on the device deviceFor names. The port keeps the new number also
// when the open fails.
std::optional<PortOpenFailure> OpenComPort(SerialLink& port, const QByteArray& comName,
                                           const DeviceLookup& deviceFor, const Timing& timing,
                                           const DeviceAccessCheck& mayReadWrite = MayReadWrite);

}  // namespace kx518
