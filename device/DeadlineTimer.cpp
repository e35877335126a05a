/*
 * Wraps a kernel timer descriptor in a Qt object: StartAt arms it for an absolute time, the socket
 * notifier sees it become readable, and OnReadable consumes the expiration and emits Fired. Stop
 * disarms it and empties the descriptor.
 */
#include "device/DeadlineTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kx518 {

namespace {

timespec ToTimespec(std::chrono::nanoseconds since) {
    // The cast drops the fraction, which becomes the nanoseconds: 1,500,000,000 ns gives 1 s and
    // 500,000,000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec value{};
    value.tv_sec = static_cast<time_t>(seconds.count());
    value.tv_nsec = static_cast<long>((since - seconds).count());
    return value;
}

}  // namespace

DeadlineTimer::DeadlineTimer(QObject* parent) : QObject(parent) {
    // The steady clock is CLOCK_MONOTONIC here, so its time points are the
    // timer's absolute times.
    static_assert(std::chrono::steady_clock::is_steady);
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error(std::string("cannot create a timer: ") + std::strerror(errno));
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeadlineTimer::OnReadable);
}

DeadlineTimer::~DeadlineTimer() {
    // The notifier goes first, so it never watches a closed descriptor.
    delete m_notifier;
    if (m_fd >= 0) ::close(m_fd);
}

void DeadlineTimer::StartAt(Clock::time_point at) {
    itimerspec value{};
    value.it_value = ToTimespec(at.time_since_epoch());
    // Zero would disarm: a moment long past still fires.
    if (value.it_value.tv_sec == 0 && value.it_value.tv_nsec == 0) value.it_value.tv_nsec = 1;
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &value, nullptr);
    m_active = true;
}

void DeadlineTimer::Stop() {
    const itimerspec disarmed{};
    ::timerfd_settime(m_fd, 0, &disarmed, nullptr);
    std::uint64_t expirations = 0;
    // The descriptor is non-blocking, so the read fails once no expiration is left and the loop
    // ends.
    while (::read(m_fd, &expirations, sizeof expirations) > 0) {
    }
    m_active = false;
}

void DeadlineTimer::OnReadable() {
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) <= 0) return;  // stopped meanwhile
    // Cleared before the signal, so a receiver that calls StartAt leaves the timer marked active.
    m_active = false;
    Q_EMIT Fired();
}

}  // namespace kx518
