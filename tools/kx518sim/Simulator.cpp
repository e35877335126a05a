/*
 * Drives everything from one poll() loop: a tick does what has come due, then the loop sleeps
 * until a descriptor is ready or the nearest deadline passes. The program's bytes go from the pty,
 * over the intake line if it is paced, to the parser; each known command goes to the device, and
 * its answer is queued until a tick writes it. Control lines from stdin act on the same device and
 * queue. Deadlines are optional time points, unset when nothing is pending, and a hang-up clears
 * them along with all bytes in transit.
 */
#include "Simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "Hex.h"

namespace kx518sim {
namespace {

// Sent before each reply in garbage mode. Neither hex digit 0 nor 5 occurs
// in 1B73, 3F1C, 1D or 1B731D, so these bytes cannot complete a marker with
// any neighbour, even when the program searches the hex text at odd
// positions; and they are neither 'r', 'p' nor 'q'.
const QByteArray kGarbage = QByteArray::fromHex("550055");

// How long the master stays out of poll() after a failed read or a hang-up.
constexpr std::chrono::milliseconds kMasterQuietTime{50};
constexpr std::chrono::milliseconds kWriteRetryTime{10};

// When the device took a command: milliseconds of the monotonic clock
// (CLOCK_MONOTONIC), which every process on the machine shares, so the
// spacing of commands can be checked against the program's own times.
QByteArray TakenAt(Clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    return " @" + QByteArray::number(qint64(ms.count()));
}

// Rounds up, so 0.2 ms left gives 1 and the wake-up is not early. The upper bound keeps the value
// within int; a deadline further off just costs an extra round of the loop.
int MsUntil(Clock::time_point when, Clock::time_point now) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    // Never 0: a deadline that stays in the past must not make poll() spin.
    return int(std::clamp<std::chrono::milliseconds::rep>(wait, 1, 60000));
}

}  // namespace

void WriteEventToStdout(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Simulator::Simulator(const Options& options, EventSink events)
    : m_options(options),
      m_events(std::move(events)),
      m_pty(options.linkPath.toStdString()),
      m_device(options.seed),
      m_autoSwipeMs(options.autoSwipeMs) {
    // The adapter sits at the program's end: it holds the replies, while the
    // program's commands go onto the line as they come.
    m_replies.SetLine(options.baud, std::chrono::milliseconds(options.usbLatencyMs));
    m_intakeLine.Set(options.baud, std::chrono::milliseconds(0));
}

// The journal comes first, so a journal that cannot be opened leaves no pty or link behind.
// Opening it discards what an earlier run wrote.
bool Simulator::Start() {
    if (!m_options.journalPath.isEmpty()) {
        m_journal.setFileName(m_options.journalPath);
        if (!m_journal.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "kx518sim: cannot open journal %s: %s\n",
                         qPrintable(m_options.journalPath), qPrintable(m_journal.errorString()));
            return false;
        }
    }
    if (!m_pty.Open()) {
        std::fprintf(stderr, "kx518sim: %s\n", m_pty.error().c_str());
        return false;
    }
    Event("READY " + QByteArray::fromStdString(m_pty.slavePath()));
    return true;
}

int Simulator::Run(int stopFd) {
    while (!m_quit) {
        const Clock::time_point now = Clock::now();
        Tick(now);

        enum { kStop, kStdin, kMaster, kWatch };
        pollfd fds[] = {{stopFd, POLLIN, 0},
                        {STDIN_FILENO, POLLIN, 0},
                        {-1, POLLIN, 0},
                        {m_pty.watchFd(), POLLIN, 0}};
        // poll() skips entries with a negative descriptor, so the array keeps its fixed positions
        // while the pty is closed, the master is resting or the watch is unavailable.
        if (m_pty.isOpen() && !m_masterQuietUntil) fds[kMaster].fd = m_pty.masterFd();
        if (poll(fds, 4, PollTimeoutMs(now)) < 0) {
            if (errno == EINTR) continue;
            std::perror("kx518sim: poll");
            return 1;
        }
        if (fds[kStop].revents != 0) break;
        // Before the bytes: whoever sent a command has the port open.
        TakeOpenCloseChanges();
        // Readable is tested before hang-up: both can be reported at once, and the bytes still
        // waiting must be read first.
        if (fds[kMaster].revents & POLLIN) {
            OnMasterReadable();
        } else if (fds[kMaster].revents != 0) {
            m_masterQuietUntil = Clock::now() + kMasterQuietTime;
        }
        // Comes last because a "hangup" line closes the pty, and the results above belong to the
        // descriptors that were polled. End of input also shows up here, as a read of 0 bytes.
        if (fds[kStdin].revents != 0) OnStdinReadable();
    }
    m_pty.Close();
    return 0;
}

// The order matters. Opens and closes come first, so replies are judged by the port's present
// state; replies come last, so an answer produced by the steps before can still go out in this
// tick if no line or split delay holds it.
void Simulator::Tick(Clock::time_point now) {
    TakeOpenCloseChanges();
    TakeArrivedProgramBytes(now);
    AutoSwipeIfDue(now);
    SendDueReplies(now);
    if (m_masterQuietUntil && now >= *m_masterQuietUntil) m_masterQuietUntil.reset();
}

void Simulator::TakeOpenCloseChanges() {
    for (bool opened : m_pty.TakeOpenCloseChanges()) Event(opened ? "PORT open" : "PORT closed");
}

void Simulator::SendDueReplies(Clock::time_point now) {
    if (!m_pty.isOpen()) return;
    if (!m_pty.farEndOpen()) {
        // Nobody listens: a real line would lose these bytes.
        for (const QByteArray& bytes : m_replies.TakeAll()) Event("LOST " + Hex(bytes));
        return;
    }
    // Also true for a front piece with no bytes left, whose event still has to be handed back.
    if (!m_replies.HasDue(now)) return;
    for (const QByteArray& event : m_replies.WriteDue(m_pty.masterFd(), now)) Event(event);
    // A full pty buffer: retry on a timer rather than spin on POLLOUT.
    m_writeRetryAt.reset();
    // Asked for the same now as the write: a split delay above 0 has already moved the next byte
    // past it, so what is still due then is what the pty did not accept.
    if (m_replies.HasDue(now)) m_writeRetryAt = now + kWriteRetryTime;
}

// Picks the nearest deadline: with a swipe 12 ms away and a write retry in 10, the result is 10.
// It stays -1, an endless wait, when nothing is pending.
int Simulator::PollTimeoutMs(Clock::time_point now) const {
    int timeout = -1;
    auto consider = [&](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
    if (m_autoSwipeAt) consider(MsUntil(*m_autoSwipeAt, now));
    if (m_masterQuietUntil) consider(MsUntil(*m_masterQuietUntil, now));
    if (m_writeRetryAt) consider(MsUntil(*m_writeRetryAt, now));
    if (const auto arrival = m_intakeLine.NextArrival()) consider(MsUntil(*arrival, now));
    // Replies still due after the tick are waiting for the write retry, counted above; taking
    // their wait of 0 would make the loop spin.
    if (m_pty.isOpen() && !m_replies.HasDue(now)) {
        const int splitWait = m_replies.MsUntilDue(now);
        if (splitWait > 0) consider(splitWait);
    }
    return timeout;
}

void Simulator::OnMasterReadable() {
    char buffer[4096];
    const ssize_t count = read(m_pty.masterFd(), buffer, sizeof buffer);
    if (count <= 0) {
        if (count < 0 && errno == EAGAIN) return;
        m_masterQuietUntil = Clock::now() + kMasterQuietTime;
        return;
    }
    ReceiveProgramBytes(QByteArray(buffer, int(count)), Clock::now());
}

// On a paced line m_intake holds the bytes and m_intakeLine one arrival time for each, so both
// must grow and shrink by the same count.
void Simulator::ReceiveProgramBytes(const QByteArray& bytes, Clock::time_point now) {
    if (!m_intakeLine.paced()) return HandleProgramBytes(bytes, now);
    m_intake += bytes;
    m_intakeLine.Put(int(bytes.size()), now);
}

void Simulator::TakeArrivedProgramBytes(Clock::time_point now) {
    const int arrived = m_intakeLine.Arrived(now);
    if (arrived == 0) return;
    m_intakeLine.Take(arrived);
    const QByteArray bytes = m_intake.left(arrived);
    m_intake.remove(0, arrived);
    HandleProgramBytes(bytes, now);
}

// The raw bytes are reported before parsing, so a command's event follows the RX line that
// completed it.
void Simulator::HandleProgramBytes(const QByteArray& bytes, Clock::time_point now) {
    Event("RX " + Hex(bytes));
    for (const Command& command : m_parser.Feed(bytes)) HandleCommand(command, now);
}

void Simulator::HandleCommand(const Command& command, Clock::time_point now) {
    switch (command.kind) {
        case Command::Kind::Reset:
            Event("CMD reset" + TakenAt(now));
            // A reset cancels the pending automatic swipe, which belonged to the command before
            // it.
            m_autoSwipeAt.reset();
            break;
        case Command::Kind::Status:
            Event("CMD status" + TakenAt(now));
            break;
        case Command::Kind::Read:
            Event("CMD read " + QByteArray::number(command.readMode) + TakenAt(now));
            break;
        case Command::Kind::Write:
            Event("CMD write " + TrackHex(command.track1) + " " + TrackHex(command.track2) +
                  TakenAt(now));
            break;
        case Command::Kind::Unknown:
            Event("UNKNOWN " + Hex(command.skipped));
            // Unknown bytes are only reported: they never reach the device and leave a pending
            // swipe alone.
            return;
    }
    const QByteArray reply = m_device.Handle(command);
    if (!reply.isEmpty()) SendReply(reply);
    const bool arms = command.kind == Command::Kind::Read || command.kind == Command::Kind::Write;
    if (arms && m_autoSwipeMs >= 0) {
        // A further read or write replaces the deadline, so the wait counts from the latest
        // command.
        m_autoSwipeAt = Clock::now() + std::chrono::milliseconds(m_autoSwipeMs);
    }
}

void Simulator::AutoSwipeIfDue(Clock::time_point now) {
    if (!m_autoSwipeAt || now < *m_autoSwipeAt) return;
    // Cleared even in silence mode, where the swipe is skipped without touching the device; no
    // further automatic swipe follows until a command or an "auto" line sets a new deadline.
    m_autoSwipeAt.reset();
    if (!m_silence) Report(m_device.Swipe());
}

void Simulator::SendReply(const QByteArray& reply) {
    if (m_garbage) m_replies.Push(kGarbage, "GARBAGE " + Hex(kGarbage));
    m_replies.Push(reply, "TX " + Hex(reply));
}

// Shared by automatic and operator swipes. A swipe that took place drops the pending deadline, or
// the automatic one would follow it. The card is journalled before the reply is queued, so a
// program that has the reply can count on the record having been handled.
void Simulator::Report(const SwipeResult& result) {
    if (!result.swiped) {
        Event("NOSWIPE");
        return;
    }
    m_autoSwipeAt.reset();
    if (result.written) Journal(*result.written);
    SendReply(result.reply);
}

void Simulator::Journal(const WrittenCard& card) {
    const QByteArray tracks = TrackHex(card.track1) + " " + TrackHex(card.track2);
    // Counts without a journal file too, and keeps counting across hang-ups.
    ++m_cardsWritten;
    if (m_journal.isOpen()) {
        m_journal.write(tracks + "\n");
        // Flushed before the event, so whoever reacts to WROTE finds the line in the file.
        m_journal.flush();
    }
    Event("WROTE " + QByteArray::number(m_cardsWritten) + " " + tracks);
}

// Unsent replies vanish here without LOST events. Modes set by the operator, the journal and its
// count survive, so a later "restore" goes on with them.
void Simulator::Hangup() {
    m_pty.Close();
    m_parser.Clear();
    m_intake.clear();
    m_intakeLine.Clear();
    m_replies.TakeAll();
    m_writeRetryAt.reset();
    m_device.Disarm();
    m_autoSwipeAt.reset();
    m_masterQuietUntil.reset();
    Event("HUNGUP");
}

void Simulator::OnStdinReadable() {
    char buffer[4096];
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
        m_quit = true;
        return;
    }
    if (count < 0) return;
    HandleControlInput(QByteArray(buffer, int(count)));
}

// Given "swi" and then "pe\nquit\nauto 5\n", runs "swipe" and "quit" and leaves "auto 5\n" in the
// buffer.
void Simulator::HandleControlInput(const QByteArray& bytes) {
    m_controlInput.append(bytes);
    int newline;
    while (!m_quit && (newline = m_controlInput.indexOf('\n')) >= 0) {
        const QByteArray line = m_controlInput.left(newline);
        m_controlInput.remove(0, newline + 1);
        HandleControlLine(line);
    }
}

}  // namespace kx518sim
