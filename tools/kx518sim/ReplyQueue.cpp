#include "ReplyQueue.h"

#include <unistd.h>

#include <algorithm>

namespace kx518sim {

void ReplyQueue::Push(const QByteArray& bytes, const QByteArray& doneEvent) {
    m_pieces.push_back({bytes, 0, doneEvent});
}

std::vector<QByteArray> ReplyQueue::TakeAll() {
    std::vector<QByteArray> unsent;
    for (const Piece& piece : m_pieces) unsent.push_back(piece.bytes.mid(piece.sent));
    m_pieces.clear();
    return unsent;
}

void ReplyQueue::SetSplit(bool on, int delayMs) {
    m_split = on;
    m_delay = std::chrono::milliseconds(delayMs);
}

bool ReplyQueue::HasDue(Clock::time_point now) const {
    return !m_pieces.empty() && (!m_split || now >= m_nextByteAt);
}

int ReplyQueue::MsUntilDue(Clock::time_point now) const {
    if (m_pieces.empty()) return -1;
    if (!m_split || now >= m_nextByteAt) return 0;
    // Rounded up so the wake-up is never early and poll() never spins.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_nextByteAt - now);
    return int(std::max<std::chrono::milliseconds::rep>(wait.count(), 1));
}

std::vector<QByteArray> ReplyQueue::WriteDue(int fd, Clock::time_point now) {
    std::vector<QByteArray> done;
    while (HasDue(now)) {
        Piece& piece = m_pieces.front();
        const int want = m_split ? 1 : int(piece.bytes.size()) - piece.sent;
        if (want > 0) {
            const ssize_t written = write(fd, piece.bytes.constData() + piece.sent, size_t(want));
            if (written <= 0) break;
            piece.sent += int(written);
            if (m_split) m_nextByteAt = now + m_delay;
        }
        if (piece.sent < piece.bytes.size()) continue;
        if (!piece.doneEvent.isEmpty()) done.push_back(piece.doneEvent);
        m_pieces.pop_front();
    }
    return done;
}

}  // namespace kx518sim
