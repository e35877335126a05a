#include "device/CommandQueue.h"

#include <algorithm>
#include <utility>

#include "device/Protocol.h"

namespace kx518 {

namespace {

bool IsReset(const QByteArray& bytes) {
    return bytes == QByteArray::fromHex(kResetCommand);
}

}  // namespace

CommandQueue::CommandQueue(SerialLink& port, const Timing& timing, QObject* parent)
    : QObject(parent), m_port(port), m_timing(timing) {
    connect(&m_timer, &DeadlineTimer::Fired, this, &CommandQueue::OnTimer);
}

int CommandQueue::BytesHeld() const {
    int bytes = m_port.OutputBufferCount();
    for (const QByteArray& command : m_waiting) bytes += static_cast<int>(command.size());
    return bytes;
}

void CommandQueue::Send(const QByteArray& bytes) {
    if (!m_port.IsOpen())
        throw PortError(
            {QStringLiteral("write to"), m_port.DevicePath(), QStringLiteral("port not open")});
    // Tested after the port check, so even an empty command throws on a closed port.
    if (bytes.isEmpty()) return;
    // Queued commands count against the device's buffer as the port's own
    // do: a line that takes nothing fills it, and then refuses.
    if (BytesHeld() + bytes.size() > SerialLink::kOutputBufferSize)
        throw PortError({QStringLiteral("write to"), m_port.DevicePath(),
                         QStringLiteral("output buffer full")});
    m_waiting.push_back(bytes);
    Pump();
}

void CommandQueue::Withdraw() {
    // Only waiting commands go, and resets keep their order. Stage and timer stay as they are, so
    // a command already on the line still gets its drain and quiet.
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [](const QByteArray& command) { return !IsReset(command); }),
                    m_waiting.end());
}

void CommandQueue::Clear() {
    m_waiting.clear();
    m_onLine.clear();
    m_timer.Stop();
    m_stage = Stage::Free;
    m_emptyAt.reset();
}

void CommandQueue::Flush() {
    m_timer.Stop();
    if (!m_port.IsOpen()) {
        Clear();
        return;
    }
    // The command before still gets its quiet; then each one in turn.
    if (m_stage == Stage::Draining) {
        WaitLineEmpty(m_port, m_timing);
        Reached();
    }
    if (m_stage != Stage::Free) {
        const auto settleUntil =
            m_stage == Stage::Settling ? m_settledAt : Clock::now() + m_timing.drainSettle;
        if (Clock::now() < settleUntil)
            SystemWaitClock().Sleep(
                std::chrono::ceil<std::chrono::microseconds>(settleUntil - Clock::now()));
    }
    m_stage = Stage::Free;
    try {
        while (!m_waiting.empty() && m_port.IsOpen()) {
            const QByteArray command = m_waiting.front();
            m_waiting.pop_front();
            m_port.WriteBlock(command);
            m_onLine = command;
            Q_EMIT CommandSent(command);
            WaitLineEmpty(m_port, m_timing);
            Reached();
            // The device needs this much quiet after the last byte before it acts.
            if (!m_waiting.empty()) SystemWaitClock().Sleep(m_timing.drainSettle);
        }
    } catch (...) {
        Clear();
        throw;
    }
    Clear();
}

void CommandQueue::Pump() {
    if (m_pumping || m_stage != Stage::Free || m_waiting.empty()) return;
    if (!m_port.IsOpen()) {
        Clear();
        return;
    }
    if (m_gate && !m_gate()) {
        ArmFor(kGatePoll);
        return;
    }
    const QByteArray command = m_waiting.front();
    m_waiting.pop_front();
    m_pumping = true;
    try {
        m_port.WriteBlock(command);
    } catch (const FailureError& error) {
        m_pumping = false;
        // The rest would follow a command the device never got.
        Clear();
        Q_EMIT SendFailed(error.failure());
        return;
    }
    m_onLine = command;
    StartDrain();
    m_pumping = false;
    Q_EMIT CommandSent(command);
    if (m_stage != Stage::Draining) Reached();  // it left the line at once
}

void CommandQueue::StartDrain() {
    m_stage = Stage::Draining;
    m_giveUpAt = Clock::now() + m_timing.drainLimit;
    m_emptyAt.reset();
    m_port.PushOutput();
    CheckDrain();
}

void CommandQueue::CheckDrain() {
    const int pending = m_port.IsOpen() ? m_port.OutputBufferCount() : 0;
    const Clock::time_point now = Clock::now();
    if (pending == 0 || now >= m_giveUpAt) {
        // The device needs this much quiet after the last byte before it acts.
        m_stage = Stage::Settling;
        m_settledAt = now + m_timing.drainSettle;
        ArmAt(m_settledAt);
        if (!m_pumping) Reached();  // else once Pump has said it was sent
        return;
    }
    const auto next = NextDrainCheck(pending, now, m_emptyAt, m_timing);
    ArmFor(std::min<Clock::duration>(next, m_giveUpAt - now));
}

void CommandQueue::Reached() {
    if (m_onLine.isEmpty()) return;
    const QByteArray command = std::exchange(m_onLine, QByteArray());
    Q_EMIT CommandReached(command);
}

void CommandQueue::ArmFor(Clock::duration wait) {
    ArmAt(Clock::now() + wait);
}

void CommandQueue::ArmAt(Clock::time_point at) {
    m_timer.StartAt(at);
}

void CommandQueue::OnTimer() {
    switch (m_stage) {
        case Stage::Draining:
            m_port.PushOutput();
            CheckDrain();
            return;
        case Stage::Settling:
            // The device's quiet is never cut short.
            if (Clock::now() < m_settledAt) {
                ArmAt(m_settledAt);
                return;
            }
            m_stage = Stage::Free;
            Pump();
            return;
        case Stage::Free:
            Pump();  // the gate was closed
            return;
    }
}

}  // namespace kx518
