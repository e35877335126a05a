/*
 * Stamps each byte with its arrival time when it is put on the line. Asking what has arrived is
 * then a binary search over the stamps, and taking bytes drops them from the front. The search
 * needs the stamps in order, which holds because the line and burst times only move forward
 * between clears.
 */
#include "LineSchedule.h"

#include <algorithm>

namespace kx518sim {

void LineSchedule::Set(int baud, std::chrono::milliseconds usbLatency) {
    m_baud = std::max(baud, 0);
    m_usbLatency = std::max(usbLatency, std::chrono::milliseconds(0));
    // Old stamps must go: an unpaced byte is stamped with the earliest time there is, which would
    // break the order behind a paced one.
    Clear();
}

Clock::duration LineSchedule::ByteTime() const {
    if (m_baud == 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL) /
                                                       m_baud);
}

void LineSchedule::Put(int count, Clock::time_point now) {
    for (int i = 0; i < count; ++i) {
        if (!paced()) {
            m_arrivals.push_back(Clock::time_point::min());
            continue;
        }
        m_lineFreeAt = std::max(m_lineFreeAt, now) + ByteTime();
        if (m_usbLatency == Clock::duration::zero()) {
            m_arrivals.push_back(m_lineFreeAt);
            continue;
        }
        // The first byte after a burst starts the adapter's timer; bytes that
        // come off the line before it runs out go with it.
        if (m_lineFreeAt > m_burstAt) m_burstAt = m_lineFreeAt + m_usbLatency;
        // At 9600 baud and 16 ms the first byte is off at 1.04 ms and sets the burst to 17.04 ms.
        // The 16th, off at 16.67 ms, joins it; the 17th, at 17.71 ms, starts the next.
        m_arrivals.push_back(m_burstAt);
    }
}

int LineSchedule::Arrived(Clock::time_point now) const {
    // Arrival times never decrease along the line.
    return int(std::upper_bound(m_arrivals.begin(), m_arrivals.end(), now) - m_arrivals.begin());
}

void LineSchedule::Take(int count) {
    count = std::clamp(count, 0, int(m_arrivals.size()));
    m_arrivals.erase(m_arrivals.begin(), m_arrivals.begin() + count);
}

std::optional<Clock::time_point> LineSchedule::NextArrival() const {
    if (m_arrivals.empty()) return std::nullopt;
    return m_arrivals.front();
}

void LineSchedule::Clear() {
    m_arrivals.clear();
    m_lineFreeAt = {};
    m_burstAt = {};
}

}  // namespace kx518sim
