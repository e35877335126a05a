#pragma once
// Bytes waiting to go to the program. Normally each piece is written at
// once; on a paced line (SetLine) each byte is written when it has crossed
// the line, in the adapter's bursts if there is one. In split mode one byte
// goes out per delay, as a slow line would deliver it, so the program has to
// reassemble replies from many reads.

#include <QByteArray>
#include <chrono>
#include <deque>
#include <vector>

#include "LineSchedule.h"

namespace kx518sim {

class ReplyQueue {
  public:
    // doneEvent is handed back by WriteDue once the last byte of bytes is out.
    // The bytes start onto the line at now.
    void Push(const QByteArray& bytes, const QByteArray& doneEvent,
              Clock::time_point now = Clock::now());
    // Empties the queue; returns the bytes of each piece not yet sent.
    std::vector<QByteArray> TakeAll();

    void SetSplit(bool on, int delayMs);
    bool split() const { return m_split; }
    // The line the replies cross (baud 0: none); see LineSchedule.
    void SetLine(int baud, std::chrono::milliseconds usbLatency);

    bool HasDue(Clock::time_point now) const;
    // Milliseconds until something is due; -1 when nothing waits.
    int MsUntilDue(Clock::time_point now) const;

    // Writes what is due to fd in one write (non-blocking); returns the
    // events of the pieces now fully written. A full pty leaves the rest
    // queued.
    std::vector<QByteArray> WriteDue(int fd, Clock::time_point now);

  private:
    struct Piece {
        QByteArray bytes;
        int sent = 0;
        QByteArray doneEvent;
    };

    // The front piece has nothing left to write, only its event to hand back.
    bool FrontDone() const;
    // What is due at now, across pieces: one byte in split mode.
    QByteArray DueBytes(Clock::time_point now) const;
    // Counts written bytes against the pieces in order; hands back the
    // events of those now complete.
    void Credit(int written, std::vector<QByteArray>& done);

    std::deque<Piece> m_pieces;
    LineSchedule m_line;
    bool m_split = false;
    std::chrono::milliseconds m_delay{5};
    Clock::time_point m_nextByteAt{};
};

}  // namespace kx518sim
