#include "device/SerialLink.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <QThread>

#include "device/Timing.h"

namespace kx518 {

namespace {

// Action, object and the system's reason: "cannot open /dev/ttyUSB0: Permission denied".
std::string Describe(const QString& action, const QString& path, const QString& reason) {
    return QStringLiteral("cannot %1 %2: %3").arg(action, path, reason).toStdString();
}

// A hung-up line reads as end of data, and Qt then reports whatever errno
// was left over from earlier calls; the operator needs to hear the truth.
bool HungUp(int fd) {
    pollfd line{fd, POLLIN, 0};
    return ::poll(&line, 1, 0) == 1 && (line.revents & POLLHUP) != 0;
}

// Qt reports a write that would block, because the far end takes nothing
// for now, as the same resource error as a vanished device. Such a line is
// neither hung up nor in error; it merely cannot take more yet.
bool OnlyFull(int fd) {
    pollfd line{fd, POLLOUT, 0};
    if (::poll(&line, 1, 0) < 0) return false;
    return (line.revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

}  // namespace

SerialLink::SerialLink(QObject* parent) : QObject(parent), m_port(new QSerialPort(this)) {
    m_port->setObjectName(QStringLiteral("ComPort1"));
    connect(m_port, &QSerialPort::readyRead, this, &SerialLink::OnReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialLink::OnError);
}

bool SerialLink::IsOpen() const {
    return m_port->isOpen();
}

void SerialLink::Open(const QString& path) {
    if (IsOpen()) return;
    m_openFailure = QSerialPort::NoError;
    m_devicePath = path;
    if (path.isEmpty()) {
        m_openFailure = QSerialPort::DeviceNotFoundError;
        throw PortError(Describe(QStringLiteral("open"), QStringLiteral("COM%1").arg(m_comNumber),
                                 QStringLiteral("no such port")));
    }
    m_port->setPortName(path);
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_openFailure = m_port->error();
        const QString reason = m_port->errorString();
        m_port->clearError();
        throw PortError(Describe(QStringLiteral("open"), path, reason));
    }
    const bool configured =
        m_port->setBaudRate(QSerialPort::Baud9600) && m_port->setDataBits(QSerialPort::Data8) &&
        m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop) &&
        m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        const QString reason = m_port->errorString();
        m_port->close();
        throw PortError(Describe(QStringLiteral("configure"), path, reason));
    }
    // The device expects both modem lines off. A pseudo-terminal has none and
    // answers with an unsupported-operation error, which is no fault.
    for (bool ok : {m_port->setDataTerminalReady(false), m_port->setRequestToSend(false)}) {
        if (!ok && m_port->error() != QSerialPort::UnsupportedOperationError) {
            const QString reason = m_port->errorString();
            m_port->close();
            throw PortError(Describe(QStringLiteral("configure"), path, reason));
        }
    }
    m_port->clearError();
}

void SerialLink::Close() {
    if (IsOpen()) m_port->close();
}

void SerialLink::WriteBlock(const QByteArray& bytes) {
    if (!IsOpen())
        throw PortError(
            Describe(QStringLiteral("write to"), m_devicePath, QStringLiteral("port not open")));
    if (bytes.isEmpty()) return;
    if (OutputBufferCount() + bytes.size() > kOutputBufferSize)
        throw PortError(Describe(QStringLiteral("write to"), m_devicePath,
                                 QStringLiteral("output buffer full")));
    if (m_port->write(bytes) != bytes.size()) {
        const QString reason = m_port->errorString();
        throw PortError(Describe(QStringLiteral("write to"), m_devicePath, reason));
    }
}

int SerialLink::OutputBufferCount() const {
    if (!IsOpen()) return 0;
    int kernelPending = 0;
    if (::ioctl(m_port->handle(), TIOCOUTQ, &kernelPending) != 0) kernelPending = 0;
    return static_cast<int>(m_port->bytesToWrite()) + kernelPending;
}

bool SerialLink::InputPending() const {
    if (!IsOpen()) return false;
    int kernelPending = 0;
    if (::ioctl(m_port->handle(), FIONREAD, &kernelPending) != 0) kernelPending = 0;
    return m_port->bytesAvailable() > 0 || kernelPending > 0;
}

void SerialLink::PushOutput() {
    if (IsOpen() && m_port->bytesToWrite() > 0) m_port->flush();
}

void SerialLink::OnReadyRead() {
    const QByteArray bytes = m_port->readAll();
    if (!bytes.isEmpty()) Q_EMIT ChunkReceived(bytes);
}

void SerialLink::OnError(QSerialPort::SerialPortError error) {
    // A pulled adapter or an ended simulator makes the port report read errors
    // without end while it stays open: close at the first one and say so once.
    const bool lineFault = error == QSerialPort::ReadError || error == QSerialPort::WriteError ||
                           error == QSerialPort::ResourceError;
    if (!lineFault || !IsOpen()) return;
    if (error != QSerialPort::ReadError && OnlyFull(m_port->handle())) {
        // The bytes stay queued; the drain wait and the output-buffer limit
        // deal with a line that stays full.
        m_port->clearError();
        return;
    }
    const QString reason =
        HungUp(m_port->handle()) ? QStringLiteral("the device hung up") : m_port->errorString();
    m_port->close();
    m_port->clearError();
    Q_EMIT LineLost(QString::fromStdString(Describe(QStringLiteral("use"), m_devicePath, reason)));
}

void WaitOutputDrained(SerialLink& port, const Timing& timing) {
    int polls = 0;
    port.PushOutput();
    while (port.OutputBufferCount() != 0 && polls <= timing.drainMaxPolls) {
        QThread::msleep(static_cast<unsigned long>(timing.drainPoll.count()));
        ++polls;
        port.PushOutput();
    }
    QThread::msleep(static_cast<unsigned long>(timing.drainSettle.count()));
}

}  // namespace kx518
