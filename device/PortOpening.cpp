#include "device/PortOpening.h"

#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <QThread>
#include <cerrno>
#include <cstring>

#include "device/Cp936.h"

namespace kx518 {

QString ComNameText(const QByteArray& comName) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(comName);
    if (!utf8.hasError()) return text;
    return FromCp936(comName);
}

std::optional<int> PortNumberFromComName(const QByteArray& comName) {
    // COM10 is no COM1: a name whose number has more digits names no port
    // the program can open.
    if (comName.size() != 4) return std::nullopt;
    const char digit = comName[3];
    if (digit < '0' || digit > '9') return std::nullopt;
    return digit - '0';
}

int DeviceAccessError(const QString& devicePath) {
    return ::access(QFile::encodeName(devicePath).constData(), R_OK | W_OK) == 0 ? 0 : errno;
}

OpenProblem ClassifyOpenFailure(QSerialPort::SerialPortError error, const QString& devicePath,
                                const DeviceAccessCheck& accessError) {
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
        // An input/output error at the open: the node is there but no
        // device answers behind it (a ttyS without its chip).
        case QSerialPort::ResourceError:
            return OpenProblem::Missing;
        case QSerialPort::PermissionError:
            // Qt reports other failures of the open (a path too long, a
            // loop of links) as a refusal too; only the system's own
            // refusal is a lack of permission.
            switch (accessError(devicePath)) {
                case 0:
                    return OpenProblem::Busy;
                case EACCES:
                case EPERM:
                case EROFS:
                    return OpenProblem::NoPermission;
                default:
                    return OpenProblem::Other;
            }
        default:
            return OpenProblem::Other;
    }
}

std::optional<PortOpenFailure> OpenComPort(SerialLink& port, const QByteArray& comName,
                                           const DeviceLookup& deviceFor, const Timing& timing,
                                           const DeviceAccessCheck& accessError) {
    port.Close();
    QThread::msleep(static_cast<unsigned long>(timing.reopenPause.count()));
    const std::optional<int> number = PortNumberFromComName(comName);
    if (!number) {
        const QString name = ComNameText(comName);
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
        failure.problem = ClassifyOpenFailure(port.OpenFailure(), failure.devicePath, accessError);
        failure.failure = error.failure();
        if (failure.problem == OpenProblem::Other &&
            port.OpenFailure() == QSerialPort::PermissionError) {
            // The system's reason, not the refusal Qt made of it.
            if (const int reason = accessError(failure.devicePath); reason != 0)
                failure.failure.reason = QString::fromLocal8Bit(std::strerror(reason));
        }
        return failure;
    }
}

}  // namespace kx518
