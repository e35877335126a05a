#include "device/PortOpening.h"

#include <unistd.h>

#include <QFile>
#include <QThread>

namespace kx518 {

std::optional<int> PortNumberFromComName(const QByteArray& comName) {
    if (comName.size() < 4) return std::nullopt;
    const char digit = comName[3];
    if (digit < '0' || digit > '9') return std::nullopt;
    return digit - '0';
}

bool MayReadWrite(const QString& devicePath) {
    return ::access(QFile::encodeName(devicePath).constData(), R_OK | W_OK) == 0;
}

OpenProblem ClassifyOpenFailure(QSerialPort::SerialPortError error, const QString& devicePath,
                                const DeviceAccessCheck& mayReadWrite) {
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
        // An input/output error at the open: the node is there but no
        // device answers behind it (a ttyS without its chip).
        case QSerialPort::ResourceError:
            return OpenProblem::Missing;
        case QSerialPort::PermissionError:
            return mayReadWrite(devicePath) ? OpenProblem::Busy : OpenProblem::NoPermission;
        default:
            return OpenProblem::Other;
    }
}

std::optional<PortOpenFailure> OpenComPort(SerialLink& port, const QByteArray& comName,
                                           const DeviceLookup& deviceFor, const Timing& timing,
                                           const DeviceAccessCheck& mayReadWrite) {
    port.Close();
    QThread::msleep(static_cast<unsigned long>(timing.reopenPause.count()));
    const std::optional<int> number = PortNumberFromComName(comName);
    if (!number) {
        const QString name = QString::fromLatin1(comName);
        return PortOpenFailure{
            OpenProblem::NotAPortName, name, QString(),
            Failure{QStringLiteral("open"), name, QStringLiteral("not a port name")}};
    }
    port.SetComNumber(*number);
    PortOpenFailure failure{OpenProblem::Other, QStringLiteral("COM%1").arg(*number), QString(),
                            Failure{}};
    const std::optional<QString> device = deviceFor(*number, &failure.failure);
    if (!device) return failure;
    try {
        port.Open(*device);
        return std::nullopt;
    } catch (const PortError& error) {
        failure.devicePath = port.DevicePath();
        failure.problem = ClassifyOpenFailure(port.OpenFailure(), failure.devicePath, mayReadWrite);
        failure.failure = error.failure();
        return failure;
    }
}

}  // namespace kx518
