#pragma once
// The simulated KX-518 on a pty: reads the program's bytes and the
// operator's control lines (stdin), answers on the line, reports every step
// as one event line on stdout.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <optional>

#include "CommandParser.h"
#include "Device.h"
#include "PseudoTerminal.h"
#include "ReplyQueue.h"

namespace kx518sim {

struct Options {
    QString linkPath;
    QString journalPath;   // empty: no journal file
    int autoSwipeMs = -1;  // -1: swipes only on command
    quint32 seed = 0;
};

class Simulator {
public:
    explicit Simulator(const Options& options);

    // Opens the pty and the journal and announces READY; false on failure
    // (the reason is on stderr).
    bool Start();
    // Serves until stdin ends, "quit" arrives or stopFd becomes readable (the
    // signal handler writes to it). Returns the exit code.
    int Run(int stopFd);

private:
    void OnMasterReadable();
    void OnStdinReadable();
    void HandleControlLine(const QByteArray& line);
    void HandleSwipeLine(const QByteArray& line, const QList<QByteArray>& words);
    void HandleSettingLine(const QByteArray& line, const QList<QByteArray>& words);
    static void ControlError(const char* why, const QByteArray& line);
    void HandleCommand(const Command& command);
    void Report(const SwipeResult& result);
    void SendReply(const QByteArray& reply);
    void Journal(const WrittenCard& card);
    void AutoSwipeIfDue(Clock::time_point now);
    void SendDueReplies(Clock::time_point now);
    void TakeOpenCloseChanges();
    int PollTimeoutMs(Clock::time_point now) const;
    void Hangup();

    static void Event(const QByteArray& line);

    Options m_options;
    PseudoTerminal m_pty;
    CommandParser m_parser;
    Device m_device;
    ReplyQueue m_replies;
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
    QByteArray m_stdinBuffer;
    bool m_quit = false;
};

}  // namespace kx518sim
