#pragma once
// The device's end of a pseudo-terminal, in the test process: the window
// opens the other end as its serial port. What the window sent is read here
// as bytes and split into the device's commands; what the device answers is
// written here and crosses the pty like any reply. Nothing waits for time:
// a write that finds the pty full lets the window's event loop read first.

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <cerrno>
#include <cstdlib>

namespace kx518test {

class PtyDevice {
  public:
    PtyDevice() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
        m_path = QString::fromLatin1(ptsname(m_master));
    }
    ~PtyDevice() {
        if (m_master >= 0) close(m_master);
    }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    bool ok() const { return !m_path.isEmpty(); }
    // The end the window opens.
    QString path() const { return m_path; }

    // Takes every byte the window has put on the line so far.
    void Take() {
        char buffer[4096];
        for (;;) {
            const ssize_t count = read(m_master, buffer, sizeof buffer);
            if (count <= 0) return;  // nothing more, or no port open at the far end
            m_received.append(buffer, static_cast<int>(count));
        }
    }

    // The next whole command the window sent, as hex text; false while none
    // is complete. Bytes that begin no command come out one by one.
    bool NextCommand(QByteArray* hex) {
        static const QByteArray kCommands[] = {
            QByteArray::fromHex("1B425D1B6A"), QByteArray::fromHex("1B545D1B6A"),
            QByteArray::fromHex("1B5D1B6A"), QByteArray::fromHex("1B30"),
            QByteArray::fromHex("1B6A")};
        if (m_received.isEmpty()) return false;
        qsizetype length = 0;
        if (m_received.startsWith("\x1B\x74")) {
            const qsizetype end = m_received.indexOf("\x1B\x5C", 2);
            if (end < 0) return false;
            length = end + 2;
        } else {
            for (const QByteArray& command : kCommands) {
                if (m_received.startsWith(command)) {
                    length = command.size();
                    break;
                }
                if (command.startsWith(m_received)) return false;  // the rest is on its way
            }
            if (length == 0 && m_received == "\x1B") return false;
            if (length == 0) length = 1;
        }
        *hex = m_received.left(length).toHex().toUpper();
        m_received.remove(0, length);
        return true;
    }

    // Puts bytes on the line towards the window.
    bool Send(const QByteArray& bytes) {
        qsizetype at = 0;
        int stalls = 0;
        while (at < bytes.size()) {
            const ssize_t count =
                write(m_master, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
            if (count > 0) {
                at += count;
                stalls = 0;
                continue;
            }
            if (count < 0 && errno != EAGAIN && errno != EINTR) return false;
            // The pty is full: the window reads it in its event loop.
            if (++stalls > 2000) return false;
            QTest::qWait(1);
        }
        return true;
    }

  private:
    int m_master = -1;
    QString m_path;
    QByteArray m_received;
};

}  // namespace kx518test
