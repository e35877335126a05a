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

// The port number of a COM name: its 4th and last character as a digit
// ("COM3" -> 3); nullopt when missing, not a digit, or followed by more
// ("COM12").
std::optional<int> PortNumberFromComName(const QByteArray& comName);

// A COM name as the operator and standard error read it: UTF-8 when its
// bytes are valid UTF-8, else code page 936, as a file edited on a Chinese
// Windows holds it.
QString ComNameText(const QByteArray& comName);

// Whether the running user may read and write a device.
// 0 when it may, else the system's errno of access(R_OK | W_OK).
using DeviceAccessCheck = std::function<int(const QString& devicePath)>;
int DeviceAccessError(const QString& devicePath);

OpenProblem ClassifyOpenFailure(QSerialPort::SerialPortError error, const QString& devicePath,
                                const DeviceAccessCheck& accessError = DeviceAccessError);

// The device a COM number stands for; nullopt, with *failure saying why,
// when it cannot be looked up.
using DeviceLookup = std::function<std::optional<QString>(int comNumber, Failure* failure)>;

// Closes port, waits timing.reopenPause, and opens it on the number comName
// gives, on the device deviceFor names. The port keeps the new number also
// when the open fails.
std::optional<PortOpenFailure> OpenComPort(
    SerialLink& port, const QByteArray& comName, const DeviceLookup& deviceFor,
    const Timing& timing, const DeviceAccessCheck& accessError = DeviceAccessError);

}  // namespace kx518
