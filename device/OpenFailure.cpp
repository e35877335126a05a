#include "device/OpenFailure.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

namespace kx518 {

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

QString OpenProblemText(OpenProblem problem, const QString& comName, const QString& devicePath,
                        const QString& detail) {
    const QString& device = devicePath;
    switch (problem) {
        case OpenProblem::Missing:
            if (device.isEmpty())
                return QCoreApplication::translate("OpenFailure", "%1 没有对应的设备").arg(comName);
            return QCoreApplication::translate("OpenFailure", "%1 找不到设备 %2，请检查连接")
                .arg(comName, device);
        case OpenProblem::Busy:
            return QCoreApplication::translate("OpenFailure", "%1 的设备 %2 正被其他程序使用")
                .arg(comName, device);
        case OpenProblem::NoPermission:
            // Debian gives serial devices to the dialout group; membership
            // counts from the next login.
            return QCoreApplication::translate(
                       "OpenFailure", "%1 无权使用 %2：请 sudo adduser $USER dialout 后重新登录")
                .arg(comName, device);
        case OpenProblem::Other:
            break;
    }
    return QCoreApplication::translate("OpenFailure", "%1 无法打开：%2").arg(comName, detail);
}

}  // namespace kx518
