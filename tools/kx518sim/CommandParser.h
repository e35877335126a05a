#pragma once
// Splits the byte stream from the program into KX-518 commands. Bytes may
// arrive in any chunking, so an unfinished command stays buffered until the
// rest comes; bytes that cannot start or finish a command are handed back as
// "unknown" so the operator sees them.

#include <QByteArray>
#include <vector>

namespace kx518sim {

struct Command {
    enum class Kind { Reset, Status, Read, Write, Unknown };
    Kind kind = Kind::Unknown;
    int readMode = 0;   // 1 = track 1, 2 = track 2, 3 = both
    QByteArray track1;  // write data; empty: the track is not written
    QByteArray track2;
    QByteArray skipped;  // Unknown: the bytes that made no command
};

class CommandParser {
  public:
    // A write frame (1B 74 ... 1B 5C) longer than this is refused.
    static constexpr int kMaxFrameSize = 301;

    // Commands completed by bytes, in stream order.
    std::vector<Command> Feed(const QByteArray& bytes);
    void Clear() { m_buffer.clear(); }

  private:
    // Parses the frame starting at pos; returns the index just past what it
    // consumed, or -1 when the frame is not complete yet.
    int ParseWriteFrame(int pos, std::vector<Command>& out, QByteArray& unknown);

    QByteArray m_buffer;
};

}  // namespace kx518sim
