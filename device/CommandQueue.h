#pragma once
// The commands to the device, one after another. After each command the
// device needs its bytes off the line and then the settle time of quiet
// before it takes the next; the queue keeps that spacing with a timer of the
// event loop, so the window's thread never waits for the line: replies,
// presses and ticks are handled while a command drains or settles, and what
// they send joins the queue in order.
//
// A command goes out at once when the line is free. Whoever owns a record
// that must be on the disk before the device may act again (the card ledger)
// holds the next command back through the gate.

#include <QByteArray>
#include <QObject>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "device/DeadlineTimer.h"
#include "device/Failure.h"
#include "device/SerialLink.h"
#include "device/Timing.h"

namespace kx518 {

class CommandQueue : public QObject {
    Q_OBJECT
  public:
    using Clock = std::chrono::steady_clock;

    // timing is read at each use, so a test may shorten the waits.
    CommandQueue(SerialLink& port, const Timing& timing, QObject* parent = nullptr);

    // Queues a command's bytes; they leave once every command before them
    // has drained and settled and the gate is open. Throws PortError when the
    // port is closed, or when the bytes do not fit beside what is queued and
    // what the port still holds.
    void Send(const QByteArray& bytes);
    // Drops the commands that have not gone out, resets excepted: what they
    // asked of the device no longer holds. A reset never harms and may be
    // what the device needs.
    void Withdraw();
    // Forgets every queued command and the line's state: the port closed.
    void Clear();
    // Sends what is queued and returns once the last command has left the
    // line, waiting out the settle of each command before the next. Blocks:
    // only for the moment the port is let go (Close, a reopen, Exit), when the
    // device must be reset before nothing can reach it any more.
    void Flush();

    // The next command leaves only while gate() is true; it is asked again
    // every gatePoll until then.
    void SetGate(std::function<bool()> gate) { m_gate = std::move(gate); }

    // Nothing queued, on the line or settling.
    bool Idle() const { return m_stage == Stage::Free && m_waiting.empty(); }
    int Waiting() const { return static_cast<int>(m_waiting.size()); }
    // A command left whose last byte is not off the line yet: the device
    // does not have it.
    bool Crossing() const { return !m_onLine.isEmpty(); }
    // Bytes not yet on the wire: queued, and held by the port.
    int BytesHeld() const;

    static constexpr std::chrono::milliseconds kGatePoll{1};

  Q_SIGNALS:
    // A command went onto the line (handed to the port), in order.
    void CommandSent(const QByteArray& bytes);
    // A command's last byte is off the line, at the line's own pace at the
    // least: the device has it from now on. In order, after CommandSent.
    void CommandReached(const QByteArray& bytes);
    // A queued command could not be written: the port refused it.
    void SendFailed(const kx518::Failure& failure);

  private:
    enum class Stage {
        Free,      // the next command may leave
        Draining,  // the last command's bytes are still on their way out
        Settling,  // the line is empty; the device gets its quiet
    };

    // Sends the next command if the line is free; arms the timer otherwise.
    void Pump();
    void OnTimer();
    void StartDrain();
    void CheckDrain();
    // Tells that the command on the line reached the device, once.
    void Reached();
    void ArmFor(Clock::duration wait);
    void ArmAt(Clock::time_point at);

    SerialLink& m_port;
    const Timing& m_timing;
    DeadlineTimer m_timer;
    std::deque<QByteArray> m_waiting;
    QByteArray m_onLine;  // the command draining, until it reached the device
    std::function<bool()> m_gate;
    Stage m_stage = Stage::Free;
    Clock::time_point m_giveUpAt{};
    std::optional<Clock::time_point> m_emptyAt;  // when the line should be empty
    Clock::time_point m_settledAt{};
    bool m_pumping = false;  // guards against re-entry from a signal's receiver
};

}  // namespace kx518
