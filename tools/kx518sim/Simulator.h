#pragma once
// The simulated KX-518 on a pty: reads the program's bytes and the
// operator's control lines (stdin), answers on the line, reports every step
// as one event line (on stdout, unless given another sink).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "CommandParser.h"
#include "Device.h"
#include "LineSchedule.h"
#include "PseudoTerminal.h"
#include "ReplyQueue.h"

namespace kx518sim {

struct Options {
    QString linkPath;
    QString journalPath;   // empty: no journal file
    int autoSwipeMs = -1;  // -1: swipes only on command
    quint32 seed = 0;
    int baud = 0;          // 0: no line, bytes cross at once; else 8N1 at this rate
    int usbLatencyMs = 0;  // 0: no USB adapter; else its latency timer (replies in bursts)
};

// Receives each event line, without its newline.
using EventSink = std::function<void(const QByteArray& line)>;
// The program's sink: one line each on stdout, flushed at once so that
// whoever drives the simulator sees every step as it happens.
void WriteEventToStdout(const QByteArray& line);

class Simulator {
  public:
    explicit Simulator(const Options& options, EventSink events = WriteEventToStdout);

    // Opens the pty and the journal and announces READY; false on failure
    // (the reason is on stderr).
    bool Start();
    // Serves until stdin ends, "quit" arrives or stopFd becomes readable (the
    // signal handler writes to it). Returns the exit code.
    int Run(int stopFd);

    // The steps Run takes, so the simulator can also be driven without it.
    // Bytes the program sent, as the device takes them off the line at now.
    void HandleProgramBytes(const QByteArray& bytes, Clock::time_point now = Clock::now());
    // Bytes the program sent, read from the pty at now: on a paced line they
    // reach the device byte by byte at line speed (in Tick), else at once.
    void ReceiveProgramBytes(const QByteArray& bytes, Clock::time_point now);
    // Control input as read: each line ends with '\n', a partial line waits
    // for the rest; lines after "quit" are left unread.
    void HandleControlInput(const QByteArray& bytes);
    // Does what is due at now: port opens and closes, the program's bytes
    // that have crossed the line, an automatic swipe, replies (or their loss
    // when nobody has the port open).
    void Tick(Clock::time_point now);
    bool quitRequested() const { return m_quit; }

  private:
    void OnMasterReadable();
    void OnStdinReadable();
    void HandleControlLine(const QByteArray& line);
    void HandleSwipeLine(const QByteArray& line, const QList<QByteArray>& words);
    void HandleSettingLine(const QByteArray& line, const QList<QByteArray>& words);
    void ControlError(const char* why, const QByteArray& line);
    void HandleCommand(const Command& command, Clock::time_point now);
    void Report(const SwipeResult& result);
    void SendReply(const QByteArray& reply);
    void Journal(const WrittenCard& card);
    void AutoSwipeIfDue(Clock::time_point now);
    void TakeArrivedProgramBytes(Clock::time_point now);
    void SendDueReplies(Clock::time_point now);
    void TakeOpenCloseChanges();
    int PollTimeoutMs(Clock::time_point now) const;
    void Hangup();

    void Event(const QByteArray& line) { m_events(line); }

    Options m_options;
    EventSink m_events;
    PseudoTerminal m_pty;
    CommandParser m_parser;
    Device m_device;
    ReplyQueue m_replies;
    // The program's bytes still on the line to the device.
    QByteArray m_intake;
    LineSchedule m_intakeLine;
    QFile m_journal;
    int m_cardsWritten = 0;
    bool m_garbage = false;
    bool m_silence = false;
    int m_autoSwipeMs;
    std::optional<Clock::time_point> m_autoSwipeAt;
    // Set after a master read fails, so a line that keeps reporting hang-up
    // cannot make the loop spin.
    std::optional<Clock::time_point> m_masterQuietUntil;
    std::optional<Clock::time_point> m_writeRetryAt;
    QByteArray m_controlInput;
    bool m_quit = false;
};

}  // namespace kx518sim
