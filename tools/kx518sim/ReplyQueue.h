#pragma once
// Bytes waiting to go to the program. Normally each piece is written at
// once; in split mode one byte goes out per delay, as a slow line would
// deliver it, so the program has to reassemble replies from many reads.

#include <QByteArray>
#include <chrono>
#include <deque>
#include <vector>

namespace kx518sim {

using Clock = std::chrono::steady_clock;

class ReplyQueue {
  public:
    // doneEvent is handed back by WriteDue once the last byte of bytes is out.
    void Push(const QByteArray& bytes, const QByteArray& doneEvent);
    // Empties the queue; returns the bytes of each piece not yet sent.
    std::vector<QByteArray> TakeAll();

    void SetSplit(bool on, int delayMs);
    bool split() const { return m_split; }

    bool HasDue(Clock::time_point now) const;
    // Milliseconds until something is due; -1 when nothing waits.
    int MsUntilDue(Clock::time_point now) const;

    // Writes what is due to fd (non-blocking); returns the events of the
    // pieces now fully written. A full pty leaves the rest queued.
    std::vector<QByteArray> WriteDue(int fd, Clock::time_point now);

  private:
    struct Piece {
        QByteArray bytes;
        int sent = 0;
        QByteArray doneEvent;
    };

    std::deque<Piece> m_pieces;
    bool m_split = false;
    std::chrono::milliseconds m_delay{5};
    Clock::time_point m_nextByteAt{};
};

}  // namespace kx518sim
