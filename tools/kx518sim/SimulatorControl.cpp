// The operator's control lines (stdin). Each line is answered by at least one
// event; settings by "OK <line>", refused lines by "ERR <why>: <line>".

#include "Hex.h"
#include "Simulator.h"

namespace kx518sim {
namespace {

std::optional<bool> ParseOnOff(const QByteArray& word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

// Refuses trailing text, values too big for int and negatives, so "12x" and "-1" both give
// nullopt.
std::optional<int> ParseCount(const QByteArray& word) {
    bool ok = false;
    const int value = word.toInt(&ok);
    if (!ok || value < 0) return std::nullopt;
    return value;
}

}  // namespace

// Whitespace is collapsed first, so splitting at single spaces gives no empty words: "  split   on
// 20\r" becomes "split on 20". A known name with the wrong number of words, such as "hangup now",
// falls through to the settings and is refused there as unknown.
void Simulator::HandleControlLine(const QByteArray& rawLine) {
    const QByteArray line = rawLine.simplified();
    if (line.isEmpty()) return;
    const QList<QByteArray> words = line.split(' ');
    const QByteArray& name = words[0];
    const bool noArguments = words.size() == 1;

    if (name == "swipe" || name == "fail") {
        HandleSwipeLine(line, words);
    } else if (name == "send" && words.size() == 2) {
        if (!m_pty.isOpen()) return ControlError("device hung up", line);
        const auto bytes = ParseHex(words[1]);
        if (!bytes) return ControlError("bad hex", line);
        // Queued directly rather than through SendReply, so garbage mode adds no prefix; split
        // mode and the line's pace still apply.
        m_replies.Push(*bytes, "TX " + Hex(*bytes));
    } else if (name == "hangup" && noArguments) {
        if (!m_pty.isOpen()) return ControlError("device hung up already", line);
        Hangup();
    } else if (name == "restore" && noArguments) {
        if (m_pty.isOpen()) return ControlError("device is present", line);
        // A failed open leaves the pty closed, so "restore" can be tried again.
        if (!m_pty.Open()) return ControlError(m_pty.error().c_str(), line);
        Event("READY " + QByteArray::fromStdString(m_pty.slavePath()));
    } else if (name == "journal-count" && noArguments) {
        Event("JOURNAL " + QByteArray::number(m_cardsWritten));
    } else if (name == "quit" && noArguments) {
        m_quit = true;
    } else {
        HandleSettingLine(line, words);
    }
}

// Arguments are checked before the state, so a malformed line gets its ERR even when the device is
// gone or waits for nothing.
void Simulator::HandleSwipeLine(const QByteArray& line, const QList<QByteArray>& words) {
    const bool withTracks = words[0] == "swipe" && words.size() == 3;
    if (words.size() != 1 && !withTracks) return ControlError("bad arguments", line);
    // Without tracks both values are present but empty, which passes the check below; they are not
    // used then.
    const auto track1 = withTracks ? ParseTrackHex(words[1]) : QByteArray();
    const auto track2 = withTracks ? ParseTrackHex(words[2]) : QByteArray();
    if (!track1 || !track2) return ControlError("tracks must be hex or -", line);
    if (!m_pty.isOpen()) return ControlError("device hung up", line);
    if (m_device.armed() == Device::Armed::Nothing) return Event("NOSWIPE");
    // Returns before the device is touched, so it stays armed and a swipe after "silence off" can
    // still answer the command.
    if (m_silence) return Event("SILENT");
    if (words[0] == "fail") return Report(m_device.Fail());
    Report(withTracks ? m_device.SwipeWith(*track1, *track2) : m_device.Swipe());
}

void Simulator::HandleSettingLine(const QByteArray& line, const QList<QByteArray>& words) {
    const QByteArray& name = words[0];
    // Only "split" may have a third word, its delay.
    if (words.size() < 2 || words.size() > 3 || (words.size() == 3 && name != "split")) {
        return ControlError("unknown command", line);
    }
    const QByteArray& value = words[1];
    const auto on = ParseOnOff(value);
    if (name == "split") {
        const auto delay = words.size() == 3 ? ParseCount(words[2]) : std::optional<int>(5);
        // A delay makes sense only with "on": "split on" uses 5 ms, "split on 20" uses 20, and
        // "split off 20" is refused.
        if (!on || !delay || (!*on && words.size() == 3)) {
            return ControlError("use: split on [DELAY_MS] | split off", line);
        }
        m_replies.SetSplit(*on, *delay);
    } else if (name == "garbage" || name == "silence" || name == "idle-status") {
        if (!on) return ControlError("use: on | off", line);
        if (name == "garbage") m_garbage = *on;
        if (name == "silence") m_silence = *on;
        if (name == "idle-status") m_device.SetIdleStatus(*on);
    } else if (name == "fail-every") {
        const auto every = ParseCount(value);
        if (!every) return ControlError("use: fail-every K (0 = never)", line);
        m_device.SetFailEvery(*every);
    } else if (name == "auto") {
        // -1 stands for off inside the program, but ParseCount refuses it as input, so only the
        // word "off" can select it.
        const auto ms = value == "off" ? std::optional<int>(-1) : ParseCount(value);
        if (!ms) return ControlError("use: auto MS | auto off", line);
        m_autoSwipeMs = *ms;
        // A deadline set under the old delay must not fire under the new one; for "auto off" this
        // cancels the pending swipe.
        m_autoSwipeAt.reset();
        // Already waiting for a card: the clock starts now.
        if (m_autoSwipeMs >= 0 && m_device.armed() != Device::Armed::Nothing) {
            m_autoSwipeAt = Clock::now() + std::chrono::milliseconds(m_autoSwipeMs);
        }
    } else {
        return ControlError("unknown command", line);
    }
    // Reached only once the setting is in force, since each refusal above returns early.
    Event("OK " + line);
}

void Simulator::ControlError(const char* why, const QByteArray& line) {
    Event("ERR " + QByteArray(why) + ": " + line);
}

}  // namespace kx518sim
