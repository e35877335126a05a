#include "support/SimulatedDevice.h"

#include <QDebug>
#include <QFile>
#include <QTest>

namespace kx518test {
namespace {
constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 2000;
}  // namespace

SimulatedDevice::SimulatedDevice() : SimulatedDevice(Options{}) {}

SimulatedDevice::SimulatedDevice(const Options& options) {
    QStringList arguments = {"--link",    linkPath(),
                             "--journal", m_dir.filePath("journal.txt"),
                             "--seed",    QString::number(options.seed)};
    if (options.autoSwipeMs >= 0)
        arguments << "--auto-swipe" << QString::number(options.autoSwipeMs);
    if (options.baud > 0) arguments << "--baud" << QString::number(options.baud);
    if (options.baud > 0 && options.usbLatencyMs > 0)
        arguments << "--usb-latency" << QString::number(options.usbLatencyMs);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { ReadOutput(); });
    m_process.start(QStringLiteral(KX518SIM_PATH), arguments);
    waitForEvent("READY ", kStartTimeoutMs);
}

SimulatedDevice::~SimulatedDevice() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.write("quit\n");
    m_process.closeWriteChannel();
    if (m_process.waitForFinished(kStopTimeoutMs)) return;
    m_process.terminate();
    if (m_process.waitForFinished(kStopTimeoutMs)) return;
    m_process.kill();
    m_process.waitForFinished(kStopTimeoutMs);
}

bool SimulatedDevice::isReady() const {
    return !events("READY ").isEmpty();
}

QString SimulatedDevice::linkPath() const {
    return m_dir.filePath("kx518");
}

void SimulatedDevice::control(const QString& line) {
    const bool answers = line == QLatin1String("swipe") ||
                         line.startsWith(QLatin1String("swipe ")) ||
                         line == QLatin1String("fail") || line.startsWith(QLatin1String("send "));
    if (answers && beforeAnswer) beforeAnswer();
    m_process.write(line.toUtf8() + '\n');
    // Handed over now, so the line is not overtaken by what the program
    // sends on the pty meanwhile.
    m_process.waitForBytesWritten(kDefaultTimeoutMs);
}

bool SimulatedDevice::configure(const QString& line, int timeoutMs) {
    const QString confirmation = "OK " + line.simplified();
    const int before = events(confirmation).size();
    control(line);
    return waitForEventCount(confirmation, before + 1, timeoutMs);
}

bool SimulatedDevice::waitForEvent(const QString& prefix, int timeoutMs) {
    return waitForEventCount(prefix, 1, timeoutMs);
}

bool SimulatedDevice::waitForEventCount(const QString& prefix, int count, int timeoutMs) {
    auto enough = [&] { return events(prefix).size() >= count; };
    // The outcome is judged below, after the last lines are read.
    static_cast<void>(QTest::qWaitFor(
        [&] { return enough() || m_process.state() == QProcess::NotRunning; }, timeoutMs));
    ReadOutput();  // a simulator that just exited may leave its last lines unread
    if (enough()) return true;
    // What the device saw is usually what explains a failed wait.
    qWarning().noquote() << "SimulatedDevice: waited" << timeoutMs << "ms for" << count << "x"
                         << prefix << "- last events:" << m_events.mid(m_events.size() - 40);
    return false;
}

QStringList SimulatedDevice::events(const QString& prefix) const {
    if (prefix.isEmpty()) return m_events;
    QStringList matching;
    for (const QString& event : m_events) {
        if (event.startsWith(prefix)) matching << event;
    }
    return matching;
}

QStringList SimulatedDevice::commands() const {
    QStringList result;
    for (const QString& event : events("CMD ")) result << event.mid(4).section(" @", 0, 0);
    return result;
}

QList<qint64> SimulatedDevice::commandTimes() const {
    QList<qint64> times;
    for (const QString& event : events("CMD ")) times << event.section(" @", 1).toLongLong();
    return times;
}

void SimulatedDevice::clearEvents() {
    m_events.clear();
}

QStringList SimulatedDevice::journal() const {
    QFile file(m_dir.filePath("journal.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void SimulatedDevice::ReadOutput() {
    m_partialLine += m_process.readAllStandardOutput();
    int newline;
    while ((newline = m_partialLine.indexOf('\n')) >= 0) {
        m_events << QString::fromLatin1(m_partialLine.left(newline));
        m_partialLine.remove(0, newline + 1);
    }
}

}  // namespace kx518test
