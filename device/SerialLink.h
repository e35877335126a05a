#pragma once
// The serial line to the KX-518. Owns the QSerialPort; offers what the card
// operations need (open a device path, block write, output-buffer count, one
// signal per received chunk, one signal when the line is lost) and never
// shows a window: the main window decides what the operator sees. Which
// device a COM name stands for is the open sequence's (PortOpening.h).

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "device/Failure.h"
#include "device/LineModel.h"
#include "device/Timing.h"

namespace kx518 {

// A failure of the port: what failed, on which device, and the system's reason.
class PortError : public FailureError {
  public:
    using FailureError::FailureError;
};

class SerialLink : public QObject {
    Q_OBJECT
  public:
    // The device takes at most this much pending output.
    static constexpr int kOutputBufferSize = 8192;
    // The line runs at 9600 baud, 8N1: 10 bits a byte.
    static constexpr int kBaudRate = 9600;
    // One byte's time on the line, rounded up so a wait for it is never short.
    static constexpr std::chrono::microseconds kByteTime{(10 * 1'000'000 + kBaudRate - 1) /
                                                         kBaudRate};

    explicit SerialLink(QObject* parent = nullptr);

    // The COM number the port is known by (COM3: 3); the device path it
    // stands for is chosen above the line.
    int ComNumber() const { return m_comNumber; }
    void SetComNumber(int comNumber) { m_comNumber = comNumber; }
    bool IsOpen() const;
    QString DevicePath() const { return m_devicePath; }

    // Opens the device at path at 9600 8N1, no flow control, DTR and RTS
    // off. Does nothing when already open. Throws PortError.
    void Open(const QString& path);
    void Close();
    // How the port reported the last failed Open(): DeviceNotFoundError for
    // a COM number without a device, NoError after a good open.
    QSerialPort::SerialPortError OpenFailure() const { return m_openFailure; }

    // Queues bytes for sending in one piece. Throws PortError when the port is
    // closed, the bytes do not fit the output buffer or the write fails.
    void WriteBlock(const QByteArray& bytes);

    // Bytes queued and not yet sent: what Qt still holds plus what the kernel
    // has not put on the wire, never less than the line's own time for what
    // it took leaves on it. 0 when closed.
    int OutputBufferCount() const;

    // Replaces the kernel's part of the output count by a model of the line
    // (nullptr: back to the kernel's count). For lines whose kernel count
    // says nothing, such as a pseudo-terminal standing in for the device.
    void SetOutputCountModel(std::unique_ptr<OutputCountModel> model);

    // Whether received bytes wait to be read, by Qt or in the kernel.
    bool InputPending() const;
    // Reads what the kernel holds now, without waiting; it arrives through
    // ChunkReceived as always.
    void ReadPending();

    // Hands what Qt holds to the kernel, without blocking and without
    // dispatching events.
    void PushOutput();

  Q_SIGNALS:
    // Every byte that arrived, once per arrival.
    void ChunkReceived(const QByteArray& bytes);
    // The line failed while open (device gone); the port is closed already.
    void LineLost(const kx518::Failure& failure);

  private:
    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);
    // Tells the model about the bytes the kernel took since it last heard.
    void HandOverToModel() const;
    void ResetOutputCounts();

    QSerialPort* m_port;
    int m_comNumber = 1;
    QString m_devicePath;
    QSerialPort::SerialPortError m_openFailure = QSerialPort::NoError;
    std::unique_ptr<OutputCountModel> m_outputModel;
    // The least the line holds: the bytes handed to the kernel leave at the
    // line's rate, whatever its count says (a pseudo-terminal's is always 0,
    // an adapter's is 0 once it holds the bytes itself).
    mutable UartOutputModel m_lineFloor{kBaudRate};
    qint64 m_bytesQueued = 0;              // since the port opened
    mutable qint64 m_bytesHandedOver = 0;  // of those, told to the model
};

// The time the drain wait reads and sleeps on; tests hand in their own.
class WaitClock {
  public:
    using Clock = std::chrono::steady_clock;
    virtual ~WaitClock() = default;
    virtual Clock::time_point Now() const = 0;
    // Blocks the calling thread and dispatches no events.
    virtual void Sleep(std::chrono::microseconds duration) = 0;
};

// The steady clock and the thread's own sleep.
WaitClock& SystemWaitClock();

// How long to wait before the output count is read again, given the count
// just read: until the line should be empty at its rate (at least
// drainPollMin); once that estimate has run out, in the steps of timing
// (drainPollMin to drainPoll). emptyAt carries the estimate from one check to
// the next; it starts empty for each command.
std::chrono::microseconds NextDrainCheck(int pending, WaitClock::Clock::time_point now,
                                         std::optional<WaitClock::Clock::time_point>& emptyAt,
                                         const Timing& timing);

// Waits until the port has sent what it holds, checking the output count
// again when the bytes should have left the line, and gives up after
// timing.drainLimit in all. Blocks the caller and dispatches no events.
void WaitLineEmpty(SerialLink& port, const Timing& timing, WaitClock& clock = SystemWaitClock());

// WaitLineEmpty, then the device's settle time of quiet.
void WaitOutputDrained(SerialLink& port, const Timing& timing,
                       WaitClock& clock = SystemWaitClock());

}  // namespace kx518
