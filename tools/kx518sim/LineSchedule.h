#pragma once
// When bytes put on the serial line reach the other end. Without a line
// (baud 0) every byte is there at once, as over a bare pseudo-terminal. On a
// line each byte takes 10 bits' time (8N1) after the one before it. A USB
// serial adapter at the receiving end holds what comes off the line until its
// latency timer runs out and then hands it over in one burst.
//
// At 9600 baud a 16 ms timer gathers about 16 bytes, far below the 62 data
// bytes of a USB packet, so the timer alone decides when a burst goes.

#include <chrono>
#include <deque>
#include <optional>

namespace kx518sim {

using Clock = std::chrono::steady_clock;

class LineSchedule {
  public:
    // baud 0: no line. usbLatency 0: no adapter, bytes arrive as they come
    // off the line. Forgets what is on the way.
    void Set(int baud, std::chrono::milliseconds usbLatency);
    bool paced() const { return m_baud > 0; }

    // Puts count bytes on the line at now, behind those still on it.
    void Put(int count, Clock::time_point now);
    // How many of the bytes put and not yet taken have arrived by now.
    int Arrived(Clock::time_point now) const;
    // Takes count of the arrived bytes, oldest first.
    void Take(int count);
    // When the oldest byte not yet taken arrives; nullopt when none is left.
    std::optional<Clock::time_point> NextArrival() const;
    // Everything on the way is lost (the line went down).
    void Clear();

    // One byte's time on the line.
    Clock::duration ByteTime() const;

  private:
    int m_baud = 0;
    Clock::duration m_usbLatency{0};
    std::deque<Clock::time_point> m_arrivals;  // one per byte not yet taken
    Clock::time_point m_lineFreeAt{};          // when the last byte leaves the line
    Clock::time_point m_burstAt{};             // when the adapter hands over what it holds
};

}  // namespace kx518sim
