#pragma once
// A one-shot timer of the event loop that fires at a moment of the steady
// clock, never before it and within microseconds after it. Qt's timers count
// in whole milliseconds from a time cached at the start of the loop's round,
// so they fire up to a millisecond early or late; the device's quiet after a
// command must not be cut short, and each millisecond added is one more per
// card. Linux's timerfd, watched by the event loop, has neither fault.

#include <QObject>
#include <QSocketNotifier>
#include <chrono>

namespace kx518 {

class DeadlineTimer : public QObject {
    Q_OBJECT
  public:
    using Clock = std::chrono::steady_clock;

    explicit DeadlineTimer(QObject* parent = nullptr);
    ~DeadlineTimer() override;
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // Fires once at `at` (at once when it has passed); a later call moves it.
    void StartAt(Clock::time_point at);
    void Stop();
    bool IsActive() const { return m_active; }

  Q_SIGNALS:
    void Fired();

  private:
    void OnReadable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
};

}  // namespace kx518
