#pragma once
// Runs tools/kx518sim as a child process for one test: a KX-518 on a pty
// whose link path the code under test opens as its serial port. The test
// steers it with control lines and checks the events it reports.
//
// Waiting keeps the Qt event loop running, so a window under test keeps
// reading its port meanwhile.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace kx518test {

class SimulatedDevice {
  public:
    struct Options {
        int autoSwipeMs = -1;  // -1: swipes only on control("swipe")
        quint32 seed = 1;      // fixed, so generated cards repeat from run to run
        int baud = 0;          // 0: bytes cross the pty at once; else paced at this rate
        int usbLatencyMs = 0;  // with baud: replies in USB adapter bursts, each this long
                               // after its first byte
    };

    SimulatedDevice();
    explicit SimulatedDevice(const Options& options);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // True once the simulator announced its pty (checked by the constructor).
    bool isReady() const;
    // Where the "port" is: a symlink to the current pty.
    QString linkPath() const;

    // One control line, e.g. "swipe", "fail", "split on 5" (see kx518sim).
    void control(const QString& line);
    // A setting line (split, garbage, silence, fail-every, auto,
    // idle-status): true once the simulator confirms it is in force. Needed
    // before bytes from the program that the setting must already meet,
    // because control lines and the pty are separate channels.
    bool configure(const QString& line, int timeoutMs = kDefaultTimeoutMs);

    // Whether at least one (count) event line starting with prefix has been
    // seen since the last clearEvents(); waits up to timeoutMs for it.
    bool waitForEvent(const QString& prefix, int timeoutMs = kDefaultTimeoutMs);
    bool waitForEventCount(const QString& prefix, int count, int timeoutMs = kDefaultTimeoutMs);

    // Event lines in order, optionally only those starting with prefix.
    QStringList events(const QString& prefix = {}) const;
    // The commands parsed from the program's bytes, e.g. "read 1", "status",
    // "write 4142 -" (the CMD events without "CMD " and their time).
    QStringList commands() const;
    // When the device took each of them: milliseconds of the monotonic clock.
    QList<qint64> commandTimes() const;
    void clearEvents();

    // The journal: "<t1hex|-> <t2hex|->" per card written.
    QStringList journal() const;

    // Run before each line that makes the device answer (a swipe, a bad
    // swipe, raw bytes). The pty hands the program's bytes over at once,
    // where a real line takes its time for them: a window under test waits
    // here until its last command is off the line by its own reckoning, as
    // the device on a real line could answer no sooner.
    std::function<void()> beforeAnswer;

    static constexpr int kDefaultTimeoutMs = 3000;

  private:
    void ReadOutput();

    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_events;
    QByteArray m_partialLine;
};

}  // namespace kx518test
