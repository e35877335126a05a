#pragma once
// The serial line to the KX-518. Owns the QSerialPort; offers what the card
// operations need (open on a COM number, block write, output-buffer count,
// one signal per received chunk, one signal when the line is lost) and never
// shows a window: the main window decides what the operator sees.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <stdexcept>

#include "device/Timing.h"

namespace kx518 {

// A failure of the port: the message says what failed and the system's reason.
class PortError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SerialLink : public QObject {
    Q_OBJECT
  public:
    // The device takes at most this much pending output.
    static constexpr int kOutputBufferSize = 8192;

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
    // has not put on the wire. 0 when closed.
    int OutputBufferCount() const;

    // Whether received bytes wait to be read, by Qt or in the kernel.
    bool InputPending() const;

    // Hands what Qt holds to the kernel, without blocking and without
    // dispatching events.
    void PushOutput();

  Q_SIGNALS:
    // Every byte that arrived, once per arrival.
    void ChunkReceived(const QByteArray& bytes);
    // The line failed while open (device gone); the port is closed already.
    void LineLost(const QString& reason);

  private:
    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);

    QSerialPort* m_port;
    int m_comNumber = 1;
    QString m_devicePath;
    QSerialPort::SerialPortError m_openFailure = QSerialPort::NoError;
};

// Waits until the port has sent what it holds: polls the output-buffer count,
// at most a fixed number of times, then waits a settle time. Blocks the
// caller and dispatches no events, as the device protocol expects.
void WaitOutputDrained(SerialLink& port, const Timing& timing);

}  // namespace kx518
