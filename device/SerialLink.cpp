#include "device/SerialLink.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "device/Timing.h"

namespace kx518 {

namespace {

// Action, object and the system's reason: "cannot open /dev/ttyUSB0: Permission denied".
Failure Describe(const QString& action, const QString& path, const QString& reason) {
    return Failure{action, path, reason};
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
    // Bytes the event loop hands to the kernel start on the modelled line then.
    connect(m_port, &QSerialPort::bytesWritten, this, [this] { HandOverToModel(); });
}

bool SerialLink::IsOpen() const {
    return m_port->isOpen();
}

void SerialLink::Open(const QString& path) {
    if (IsOpen()) return;
    m_openFailure = QSerialPort::NoError;
    m_devicePath = path;
    ResetOutputCounts();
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
    const qint64 written = m_port->write(bytes);
    if (written > 0) m_bytesQueued += written;
    if (written != bytes.size()) {
        const QString reason = m_port->errorString();
        throw PortError(Describe(QStringLiteral("write to"), m_devicePath, reason));
    }
}

int SerialLink::OutputBufferCount() const {
    if (!IsOpen()) return 0;
    int linePending = 0;
    HandOverToModel();
    if (m_outputModel) {
        linePending = m_outputModel->Held();
    } else {
        if (::ioctl(m_port->handle(), TIOCOUTQ, &linePending) != 0) linePending = 0;
        linePending = std::max(linePending, m_lineFloor.Held());
    }
    return static_cast<int>(m_port->bytesToWrite()) + linePending;
}

void SerialLink::SetOutputCountModel(std::unique_ptr<OutputCountModel> model) {
    m_outputModel = std::move(model);
    // What the kernel took before stays the kernel's; the model starts empty.
    if (m_outputModel) m_outputModel->Clear();
    m_bytesHandedOver = m_bytesQueued - (IsOpen() ? m_port->bytesToWrite() : 0);
}

void SerialLink::HandOverToModel() const {
    if (!IsOpen()) return;
    const qint64 handedOver = m_bytesQueued - m_port->bytesToWrite();
    if (handedOver <= m_bytesHandedOver) return;
    const int count = static_cast<int>(handedOver - m_bytesHandedOver);
    if (m_outputModel) m_outputModel->Take(count);
    m_lineFloor.Take(count);
    m_bytesHandedOver = handedOver;
}

void SerialLink::ResetOutputCounts() {
    m_bytesQueued = 0;
    m_bytesHandedOver = 0;
    m_lineFloor.Clear();
    if (m_outputModel) m_outputModel->Clear();
}

bool SerialLink::InputPending() const {
    if (!IsOpen()) return false;
    int kernelPending = 0;
    if (::ioctl(m_port->handle(), FIONREAD, &kernelPending) != 0) kernelPending = 0;
    return m_port->bytesAvailable() > 0 || kernelPending > 0;
}

void SerialLink::ReadPending() {
    if (IsOpen()) m_port->waitForReadyRead(0);
}

void SerialLink::PushOutput() {
    if (IsOpen() && m_port->bytesToWrite() > 0) m_port->flush();
    HandOverToModel();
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
    Q_EMIT LineLost(Describe(QStringLiteral("use"), m_devicePath, reason));
}

namespace {

class SteadyWaitClock : public WaitClock {
  public:
    Clock::time_point Now() const override { return Clock::now(); }
    void Sleep(std::chrono::microseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace

WaitClock& SystemWaitClock() {
    static SteadyWaitClock clock;
    return clock;
}

std::chrono::microseconds NextDrainCheck(int pending, WaitClock::Clock::time_point now,
                                         std::optional<WaitClock::Clock::time_point>& emptyAt,
                                         const Timing& timing) {
    // The first count, read right after the write, is exact; later ones
    // count a byte partly sent as whole, so they only replace an estimate
    // that has run out.
    const bool first = !emptyAt;
    const auto estimate = now + pending * SerialLink::kByteTime;
    emptyAt = emptyAt && *emptyAt > now ? std::min(*emptyAt, estimate) : estimate;
    const auto untilEmpty = std::max<std::chrono::microseconds>(
        std::chrono::ceil<std::chrono::microseconds>(*emptyAt - now), timing.drainPollMin);
    // The bytes cannot leave the wire before the line's own time for them:
    // the first check waits that long (a count that reads 0 sooner, as an
    // adapter's does once it holds the bytes itself, would cut the device's
    // quiet short). A count still there after it is one the line does not
    // explain (a slow adapter, a stuck line), watched in the steps of timing.
    if (first) return untilEmpty;
    return std::min<std::chrono::microseconds>(untilEmpty, timing.drainPoll);
}

void WaitLineEmpty(SerialLink& port, const Timing& timing, WaitClock& clock) {
    using TimePoint = WaitClock::Clock::time_point;
    const TimePoint giveUpAt = clock.Now() + timing.drainLimit;
    std::optional<TimePoint> emptyAt;  // when the line will be empty at its rate
    port.PushOutput();
    for (int pending; (pending = port.OutputBufferCount()) != 0;) {
        const TimePoint now = clock.Now();
        const auto left = std::chrono::ceil<std::chrono::microseconds>(giveUpAt - now);
        if (left <= std::chrono::microseconds::zero()) break;
        clock.Sleep(std::min(NextDrainCheck(pending, now, emptyAt, timing), left));
        port.PushOutput();
    }
}

void WaitOutputDrained(SerialLink& port, const Timing& timing, WaitClock& clock) {
    WaitLineEmpty(port, timing, clock);
    // The device needs this much quiet after the last byte before it acts.
    clock.Sleep(timing.drainSettle);
}

}  // namespace kx518
