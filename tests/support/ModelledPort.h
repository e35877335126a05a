#pragma once
// A SerialLink on a pseudo-terminal whose output count is a modelled 9600-baud
// UART, with time in the test's hand: the model and the drain wait both read
// a fake clock that moves only when the test advances it or the wait sleeps.
// Nothing here waits for real time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "device/LineModel.h"
#include "device/SerialLink.h"

namespace kx518test {

class FakeWaitClock : public kx518::WaitClock {
  public:
    Clock::time_point Now() const override { return m_now; }
    void Sleep(std::chrono::microseconds duration) override {
        sleeps.push_back(duration);
        if (beforeSleep) beforeSleep();
        m_now += duration + lateness;
    }
    void Advance(Clock::duration duration) { m_now += duration; }

    std::vector<std::chrono::microseconds> sleeps;  // as asked for, in order
    std::function<void()> beforeSleep;              // sees the state each sleep starts in
    std::chrono::microseconds lateness{0};          // a busy machine wakes up this much late

  private:
    Clock::time_point m_now = Clock::time_point(std::chrono::hours(1));
};

// One byte's exact time at 9600 baud, 8N1.
inline constexpr std::chrono::nanoseconds kByteTime{10'000'000'000LL / 9600};

class ModelledPort : public ::testing::Test {
  protected:
    void SetUp() override {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        slavePath = QString::fromLatin1(ptsname(m_master));
        port.SetOutputCountModel(std::make_unique<kx518::UartOutputModel>(
            kx518::SerialLink::kBaudRate, [this] { return clock.Now(); }));
        ASSERT_NO_THROW(port.Open(slavePath));
    }
    void TearDown() override {
        port.Close();
        if (m_master >= 0) close(m_master);
    }

    // What reached the far end of the pty so far.
    QByteArray Received() {
        QByteArray all;
        char buffer[4096];
        ssize_t count;
        while ((count = read(m_master, buffer, sizeof buffer)) > 0) all.append(buffer, int(count));
        return all;
    }

    FakeWaitClock clock;
    kx518::SerialLink port;
    QString slavePath;

  private:
    int m_master = -1;
};

}  // namespace kx518test
