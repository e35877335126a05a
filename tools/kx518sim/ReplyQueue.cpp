#include "ReplyQueue.h"

#include <unistd.h>

#include <algorithm>

namespace kx518sim {

void ReplyQueue::Push(const QByteArray& bytes, const QByteArray& doneEvent, Clock::time_point now) {
    m_pieces.push_back({bytes, 0, doneEvent});
    m_line.Put(int(bytes.size()), now);
}

std::vector<QByteArray> ReplyQueue::TakeAll() {
    std::vector<QByteArray> unsent;
    for (const Piece& piece : m_pieces) unsent.push_back(piece.bytes.mid(piece.sent));
    m_pieces.clear();
    m_line.Clear();
    return unsent;
}

void ReplyQueue::SetSplit(bool on, int delayMs) {
    m_split = on;
    m_delay = std::chrono::milliseconds(delayMs);
}

void ReplyQueue::SetLine(int baud, std::chrono::milliseconds usbLatency) {
    m_line.Set(baud, usbLatency);
    // Bytes already queued cross the new line from now.
    int queued = 0;
    for (const Piece& piece : m_pieces) queued += int(piece.bytes.size()) - piece.sent;
    m_line.Put(queued, Clock::now());
}

bool ReplyQueue::FrontDone() const {
    return !m_pieces.empty() && m_pieces.front().sent >= m_pieces.front().bytes.size();
}

bool ReplyQueue::HasDue(Clock::time_point now) const {
    if (m_pieces.empty()) return false;
    if (FrontDone()) return true;
    return m_line.Arrived(now) > 0 && (!m_split || now >= m_nextByteAt);
}

int ReplyQueue::MsUntilDue(Clock::time_point now) const {
    if (m_pieces.empty()) return -1;
    if (HasDue(now)) return 0;
    Clock::time_point dueAt = m_split ? m_nextByteAt : now;
    if (const auto arrival = m_line.NextArrival()) dueAt = std::max(dueAt, *arrival);
    // Rounded up so the wake-up is never early and poll() never spins.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(dueAt - now);
    return int(std::max<std::chrono::milliseconds::rep>(wait.count(), 1));
}

QByteArray ReplyQueue::DueBytes(Clock::time_point now) const {
    int room = m_split ? 1 : m_line.Arrived(now);
    QByteArray due;
    for (const Piece& piece : m_pieces) {
        if (room == 0) break;
        const int take = std::min(room, int(piece.bytes.size()) - piece.sent);
        due += piece.bytes.mid(piece.sent, take);
        room -= take;
    }
    return due;
}

void ReplyQueue::Credit(int written, std::vector<QByteArray>& done) {
    while (!m_pieces.empty()) {
        Piece& piece = m_pieces.front();
        const int take = std::min(written, int(piece.bytes.size()) - piece.sent);
        piece.sent += take;
        written -= take;
        if (piece.sent < piece.bytes.size()) return;
        if (!piece.doneEvent.isEmpty()) done.push_back(piece.doneEvent);
        m_pieces.pop_front();
    }
}

std::vector<QByteArray> ReplyQueue::WriteDue(int fd, Clock::time_point now) {
    std::vector<QByteArray> done;
    Credit(0, done);  // pieces with nothing to write
    if (!HasDue(now)) return done;
    // One write for everything due: bytes that come off the line together
    // (a USB adapter's burst, a garbage prefix and its reply) reach the
    // program in one read, not in pieces the scheduler happens to cut.
    const QByteArray due = DueBytes(now);
    const ssize_t written = write(fd, due.constData(), size_t(due.size()));
    if (written <= 0) return done;
    m_line.Take(int(written));
    if (m_split) m_nextByteAt = now + m_delay;
    Credit(int(written), done);
    return done;
}

}  // namespace kx518sim
