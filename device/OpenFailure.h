#pragma once
// Why a serial device would not open, in the operator's words: missing, held
// by another program, or not permitted to this user (with the fix). The
// port's own report tells a missing device from a refusal; a refusal is a
// lack of permission when the user may not read and write the device, else
// another program holds it (Qt reports both, and a held lock, alike).

#include <QSerialPort>
#include <QString>
#include <functional>

namespace kx518 {

enum class OpenProblem { Missing, Busy, NoPermission, Other };

// Whether the running user may read and write a device.
using DeviceAccessCheck = std::function<bool(const QString& devicePath)>;
bool MayReadWrite(const QString& devicePath);  // access(R_OK | W_OK)

OpenProblem ClassifyOpenFailure(QSerialPort::SerialPortError error, const QString& devicePath,
                                const DeviceAccessCheck& mayReadWrite = MayReadWrite);

// The status bar's line for a port that did not open: comName as the
// settings name it, devicePath the device tried (empty when the COM name has
// none), detail the system's words for Other.
QString OpenProblemText(OpenProblem problem, const QString& comName, const QString& devicePath,
                        const QString& detail);

}  // namespace kx518
