/*
 * Feed appends the new bytes to m_buffer and walks it, branching on the byte after each ESC;
 * ParseWriteFrame takes over at 1B 74 and either moves the position on or asks for more. Bytes
 * that fit nothing gather in one run, which goes out as an Unknown command before the next real
 * one or at the end of the call. What lies past the last consumed position stays in m_buffer for
 * the next call, unless Clear drops it.
 */
#include "CommandParser.h"

#include <QList>

namespace kx518sim {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kFieldEnd = 0x1D;
constexpr char kFrameEnd = 0x5C;

Command Simple(Command::Kind kind, int readMode = 0) {
    Command command;
    command.kind = kind;
    command.readMode = readMode;
    return command;
}

void FlushUnknown(QByteArray& unknown, std::vector<Command>& out) {
    if (unknown.isEmpty()) return;
    Command command;
    command.skipped = unknown;
    out.push_back(command);
    unknown.clear();
}

void Push(Command command, QByteArray& unknown, std::vector<Command>& out) {
    // The unknown run came earlier in the stream than this command, so it has to go out first.
    FlushUnknown(unknown, out);
    out.push_back(std::move(command));
}

}  // namespace

std::vector<Command> CommandParser::Feed(const QByteArray& bytes) {
    m_buffer.append(bytes);
    std::vector<Command> out;
    QByteArray unknown;
    int pos = 0;
    const int size = m_buffer.size();
    while (pos < size) {
        if (m_buffer[pos] != kEsc) {
            unknown.append(m_buffer[pos++]);
            continue;
        }
        // A lone ESC at the end decides nothing yet: pos stays on it, so the remove() below keeps
        // it for the next call.
        if (pos + 1 >= size) break;
        const char code = m_buffer[pos + 1];
        if (code == 0x30) {
            Push(Simple(Command::Kind::Reset), unknown, out);
            pos += 2;
        } else if (code == 0x6A) {
            Push(Simple(Command::Kind::Status), unknown, out);
            pos += 2;
        } else if (code == 0x5D) {
            Push(Simple(Command::Kind::Read, 3), unknown, out);
            pos += 2;
        } else if (code == 0x42 || code == 0x54) {
            if (pos + 2 >= size) break;
            if (m_buffer[pos + 2] == 0x5D) {
                Push(Simple(Command::Kind::Read, code == 0x42 ? 1 : 2), unknown, out);
                pos += 3;
            } else {
                // The third byte is not consumed, as it may open a command: 1B 42 1B 30 yields
                // Unknown 1B 42, then Reset.
                unknown.append(m_buffer.mid(pos, 2));
                pos += 2;
            }
        } else if (code == 0x74) {
            const int next = ParseWriteFrame(pos, out, unknown);
            if (next < 0) break;
            pos = next;
        } else {
            // Only the ESC is skipped: the next byte may start a command.
            unknown.append(kEsc);
            pos += 1;
        }
    }
    FlushUnknown(unknown, out);
    m_buffer.remove(0, pos);
    return out;
}

int CommandParser::ParseWriteFrame(int pos, std::vector<Command>& out, QByteArray& unknown) {
    const int size = m_buffer.size();
    for (int i = pos + 2; i < size; ++i) {
        // i + 2 - pos is the frame's length if its end mark starts at i: offset 299 gives 301 and
        // passes, offset 300 is refused and parsing resumes there.
        if (i + 2 - pos > kMaxFrameSize) {
            // The device's buffer is full: what came so far is lost.
            unknown.append(m_buffer.mid(pos, i - pos));
            return i;
        }
        if (m_buffer[i] != kEsc) continue;
        if (i + 1 >= size) return -1;
        if (m_buffer[i + 1] != kFrameEnd) {
            // Track data never hold ESC, so this is a new command after a
            // frame cut short (e.g. the program closed the port mid-send).
            unknown.append(m_buffer.mid(pos, i - pos));
            return i;
        }
        const QByteArray body = m_buffer.mid(pos + 2, i - pos - 2);
        const int end = i + 2;
        const QList<QByteArray> fields = body.split(kFieldEnd);
        // Every field is closed by 1D, so split() leaves one empty tail.
        if (!body.endsWith(kFieldEnd) || fields.size() > 3) {
            unknown.append(m_buffer.mid(pos, end - pos));
            return end;
        }
        Command command = Simple(Command::Kind::Write);
        command.track1 = fields[0];
        // A 1D B 1D splits into A, B and the tail; A 1D alone gives two fields, and track2 stays
        // empty.
        if (fields.size() == 3) command.track2 = fields[1];
        Push(std::move(command), unknown, out);
        return end;
    }
    return -1;
}

}  // namespace kx518sim
