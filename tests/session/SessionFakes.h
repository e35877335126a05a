#pragma once
// Fakes of the card session's line, panel and timers, and a rig that wires a
// session to them: what the tests and the reply-handling fuzz target drive.
// Each fake does what the main window does behind the same interface (the
// box reactions that call back into the session, the memo's text, the
// buttons, the timers' phase), so a fault hidden between the two shows here.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "operations/CardLedger.h"
#include "operations/CardSession.h"

namespace kx518 {

// The card ledger as the window keeps it: each record goes to a real ledger
// when one is given, else to a list; a test makes records fail (failing) or
// their sync (syncFailing).
class FakeRecords : public CardRecords {
  public:
    CardLedger* ledger = nullptr;
    // Every record, in order: "sent <n> <entries>", "written <n>", "not written <n>".
    QStringList records;
    std::optional<Failure> failing;      // every record fails so
    std::optional<Failure> syncFailing;  // records are written, their sync fails
    bool unsynced = false;               // a record whose sync is not over

    Outcome RecordSent(const QStringList& entries, std::uint64_t* card) override {
        if (Outcome refused = Refused(); !refused.ok()) return refused;
        if (ledger != nullptr) {
            if (Outcome sent = ledger->Sent(entries, card); !sent.ok()) return sent;
        } else {
            *card = ++m_cards;
        }
        records << QStringLiteral("sent %1 %2").arg(*card).arg(entries.join(QLatin1Char('|')));
        unsynced = true;
        return {};
    }
    Outcome RecordWritten(std::uint64_t card) override {
        if (Outcome refused = Refused(); !refused.ok()) return refused;
        if (ledger != nullptr) {
            if (Outcome written = ledger->Written(card); !written.ok()) return written;
        }
        records << QStringLiteral("written %1").arg(card);
        unsynced = true;
        return {};
    }
    Outcome RecordNotWritten(std::uint64_t card) override {
        if (Outcome refused = Refused(); !refused.ok()) return refused;
        if (ledger != nullptr) {
            if (Outcome notWritten = ledger->NotWritten(card); !notWritten.ok()) return notWritten;
        }
        records << QStringLiteral("not written %1").arg(card);
        unsynced = true;
        return {};
    }
    Outcome RecordFoundWritten(std::uint64_t card) override {
        if (Outcome refused = Refused(); !refused.ok()) return refused;
        if (ledger != nullptr) {
            if (Outcome found = ledger->FoundWritten(card); !found.ok()) return found;
        }
        records << QStringLiteral("found written %1").arg(card);
        return {};
    }
    Outcome RecordFoundNotWritten(std::uint64_t card) override {
        if (Outcome refused = Refused(); !refused.ok()) return refused;
        if (ledger != nullptr) {
            if (Outcome found = ledger->FoundNotWritten(card); !found.ok()) return found;
        }
        records << QStringLiteral("found not written %1").arg(card);
        return {};
    }
    // The window's wait for the last record's sync before a command leaves.
    Outcome Settle() {
        const bool had = std::exchange(unsynced, false);
        if (ledger != nullptr) return ledger->Settle();
        if (had && syncFailing) return *syncFailing;
        return {};
    }

  private:
    Outcome Refused() const {
        if (failing) return *failing;
        return {};
    }
    std::uint64_t m_cards = 0;
};

class FakeLine : public CardLine {
  public:
    bool open = true;
    // Every command the window would put on the line, empty ones included
    // (the window sends those too, and waits for the line to drain).
    QStringList sent;
    // Commands sent while the port is closed: the window would try to open
    // the port behind the operator's back and show a box. None should come.
    QStringList sentWhileClosed;
    std::function<void()> afterSend;
    // As the window: the records made before a command are synced before it
    // goes onto the line. A failed sync is noticed here; the window hands it
    // to the session as a queued LedgerFailed, the rig's "ledger" step.
    FakeRecords* records = nullptr;
    std::optional<Failure> syncFailure;

    // As the window's queue, when `queue` is set: a command leaves at once
    // while the line is free, else waits in `queued` until SettleOver() says
    // the device has had its quiet after the one before.
    bool queue = false;
    QStringList queued;
    bool settling = false;
    // A command left for the device, as the window's queue says it.
    std::function<void(const QString&)> left;

    bool IsOpen() const override { return open; }
    void SendCommand(const QByteArray& command) override {
        if (queue && (settling || !queued.isEmpty())) {
            queued << QString::fromLatin1(command);
            return;
        }
        PutOnLine(QString::fromLatin1(command));
    }
    void Withdraw() override {
        queued.removeIf([](const QString& command) { return command != QLatin1String("1B30"); });
    }
    void SettleOver() {
        settling = false;
        if (!queued.isEmpty()) PutOnLine(queued.takeFirst());
    }

  private:
    void PutOnLine(const QString& command) {
        if (records != nullptr) {
            if (Outcome synced = records->Settle(); !synced.ok()) syncFailure = synced.failure();
        }
        (open ? sent : sentWhileClosed) << command;
        if (queue) settling = true;
        if (afterSend) afterSend();
        if (open && left) left(command);
    }
};

// A field whose every change the window hands to the session as it
// happens (the step and run count fields): assigning it is typing into it.
class TypedField {
  public:
    TypedField(const QString& text = QString()) : m_text(text) {}
    TypedField(const char* text) : m_text(QString::fromUtf8(text)) {}
    // A copy takes the text, never the session it reports to.
    TypedField(const TypedField& other) : m_text(other.m_text) {}
    TypedField& operator=(const TypedField& other) { return *this = other.m_text; }
    TypedField& operator=(const QString& text) {
        m_text = text;
        if (changed) changed(m_text);
        return *this;
    }
    operator QString() const { return m_text; }
    int toInt() const { return m_text.toInt(); }
    void clear() { *this = QString(); }

    std::function<void(const QString&)> changed;

  private:
    QString m_text;
};

struct FakeTrack {
    bool ticked = false;
    QString text;
    bool autoIncrement = false;
    TypedField step = QStringLiteral("1");
    bool dataFile = false;
    QString filePath;  // as the panel shows it
    QString startRecord = QStringLiteral("1");
    bool startRecordEditable = false;
};

class FakePanel : public CardPanel {
  public:
    // The characters the track memos take when typed or pasted, track 1 and
    // track 2; text the card logic puts in is never cut.
    static constexpr int kMemoMaxLength[2] = {76, 37};

    FakeTrack tracks[2];
    TypedField runCount = QStringLiteral("1");
    QString writeHint, readHint, status, waitCount = QStringLiteral("00");
    std::optional<WriteKind> writeKind;
    QStringList log, notices;
    // What the log held each time it reached its size limit and was saved.
    QStringList savedLog;
    int logLimit = 2000;
    Field lastFocus = Field::None;
    int beeps = 0;
    // The check as last shown, and the saves of cards it found written.
    CardCheck check;
    int foundSaves = 0;
    std::function<void()> saveFound;
    // The Read and Write buttons: only the card logic enables them here.
    bool readEnabled = true, writeEnabled = true;
    // Runs while a box is up (a notice or an information), as the operator
    // reads it: the window's boxes are modal and events go on behind them.
    std::function<void()> whileNoticeOpen;
    // The session's handler for an unticked data-file box, which the window
    // calls from the box's own reaction.
    std::function<void(int)> dataFileUnticked;
    // The session's handler for what the operator types into a start record
    // field, which the window calls on every edit.
    std::function<void(int, const QString&)> startRecordEdited;

    // Wires the fields and boxes whose changes the window hands to the
    // session as they happen.
    void ConnectTo(CardSession& session) {
        dataFileUnticked = [&session](int n) { session.DataFileUnticked(n); };
        startRecordEdited = [&session](int n, const QString& text) {
            session.StartRecordEdited(n, text);
        };
        for (int n = 1; n <= 2; ++n) {
            track(n).step.changed = [&session, n](const QString& text) {
                session.StepEdited(n, text);
            };
            session.StepEdited(n, track(n).step);
        }
        runCount.changed = [&session](const QString& text) { session.RunCountEdited(text); };
        session.RunCountEdited(runCount);
    }

    FakeTrack& track(int n) { return tracks[n - 1]; }
    const FakeTrack& track(int n) const { return tracks[n - 1]; }

    // --- The operator, through the window's boxes and memos ---
    // Typing or pasting: the memo takes as many characters as it has room for.
    void Type(int n, const QString& text) {
        track(n).text = AsMemoShows(text.left(kMemoMaxLength[n - 1]));
    }
    // Each box's reaction as the window runs it. Ticking a track enables its
    // controls; unticking it unticks the other two boxes and empties the memo.
    void SetTrackBox(int n, bool ticked) {
        if (track(n).ticked == ticked) return;
        track(n).ticked = ticked;
        if (ticked) return;
        SetAutoIncrementBox(n, false);
        SetDataFileBox(n, false);
        track(n).text.clear();
    }
    // Typing a line number into the start record field (ten digits at most).
    void TypeStartRecord(int n, const QString& text) {
        track(n).startRecord = text.left(10);
        if (startRecordEdited) startRecordEdited(n, track(n).startRecord);
    }
    // Auto-increment and data file exclude each other.
    void SetAutoIncrementBox(int n, bool ticked) {
        if (track(n).autoIncrement == ticked) return;
        track(n).autoIncrement = ticked;
        if (ticked) SetDataFileBox(n, false);
    }
    void SetDataFileBox(int n, bool ticked) {
        if (track(n).dataFile == ticked) return;
        track(n).dataFile = ticked;
        if (ticked) {
            SetAutoIncrementBox(n, false);
            return;
        }
        track(n).filePath.clear();  // the file label goes back to its caption
        if (dataFileUnticked) dataFileUnticked(n);
    }

    // --- CardPanel ---
    bool TrackTicked(int n) const override { return track(n).ticked; }
    QString TrackText(int n) const override { return track(n).text; }
    bool AutoIncrementTicked(int n) const override { return track(n).autoIncrement; }
    bool DataFileTicked(int n) const override { return track(n).dataFile; }
    void SetTrackText(int n, const QString& text) override { track(n).text = AsMemoShows(text); }
    void ShowWriteHint(const QString& text) override { writeHint = text; }
    void ShowReadHint(const QString& text) override { readHint = text; }
    void ShowStatus(const QString& text) override { status = text; }
    void ShowWaitCount(const QString& text) override { waitCount = text; }
    void ShowCheck(const CardCheck& shown) override { check = shown; }
    void SaveFoundCard() override {
        ++foundSaves;
        if (saveFound) saveFound();
    }
    void ShowWriteKind(WriteKind kind) override { writeKind = kind; }
    void EnableButtons(bool read, bool write) override {
        if (read) readEnabled = true;
        if (write) writeEnabled = true;
    }
    void ShowDataFile(int n, const QString& path) override { track(n).filePath = path; }
    // As the window does: both boxes are unticked by code, and their
    // reactions run, the data-file box's first (which tells the session).
    void FinishDataFileTrack(int n) override {
        SetDataFileBox(n, false);
        SetTrackBox(n, false);
    }
    void ShowStartRecord(int n, int line, bool editable) override {
        track(n).startRecord = QString::number(line);
        track(n).startRecordEditable = editable;
    }
    // The window saves the log and empties it once it holds its limit (it
    // counts display lines; one per entry here).
    void ApplyLogSizeRule() override {
        if (log.size() < logLimit) return;
        savedLog << log;
        log.clear();
    }
    void LogCard(const QStringList& entries) override { log << entries; }
    void Notify(const QString& text, Field focus) override {
        notices << text;
        lastFocus = focus;
        if (whileNoticeOpen) whileNoticeOpen();
    }
    void Inform(const QString& text) override {
        notices << text;
        if (whileNoticeOpen) whileNoticeOpen();
    }
    void Beep() override { ++beeps; }

    // A memo holds plain text as paragraphs: every line end reads back as a
    // line feed, a no-break space as a space.
    static QString AsMemoShows(QString text) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        for (QChar& c : text) {
            const char16_t code = c.unicode();
            if (code == u'\r' || code == 0x2028 || code == 0x2029 || code == 0xFDD0 ||
                code == 0xFDD1) {
                c = QLatin1Char('\n');
            } else if (code == 0x00A0) {
                c = QLatin1Char(' ');
            }
        }
        return text;
    }
};

class FakeTimers : public CardTimers {
  public:
    bool wait = false, hold = false;
    // How often the wait timer began a fresh interval: starting a running
    // timer keeps its phase, restarting begins anew.
    int waitPhases = 0;
    bool WaitRunning() const override { return wait; }
    void StartWait() override {
        if (wait) return;
        wait = true;
        ++waitPhases;
    }
    void StopWait() override { wait = false; }
    void RestartWait() override {
        wait = true;
        ++waitPhases;
    }
    // The pause the last hold was started with.
    std::chrono::milliseconds holdPause{-1};
    void StartHold(std::chrono::milliseconds pause) override {
        hold = true;
        holdPause = pause;
    }
    void StopHold() override { hold = false; }
    bool HoldRunning() const override { return hold; }
    std::chrono::steady_clock::time_point now{};
    std::chrono::steady_clock::time_point Now() const override { return now; }
};

class SessionRig {
  public:
    SessionRig() : session(line, panel, records, timers, timing) {
        line.records = &records;
        line.left = [this](const QString& command) { session.CommandLeft(command.toLatin1()); };
        timing.incompleteReplyPause = std::chrono::milliseconds(0);
        panel.ConnectTo(session);
    }

    // A script step: "tick", "hold" (the hold for the rest of a reply runs
    // out), a press ("read", "write", "reset", "status"), "close" and
    // "reopen" of the port, "late" (the late window closes), "settle" (a
    // queued line is free for its next command), "ledger" (the window hands
    // the session a failed sync the line noticed), or a chunk of reply bytes
    // as hex.
    void Run(const std::vector<const char*>& steps) {
        for (const char* step : steps) {
            const QByteArray text(step);
            if (text == "tick") {
                session.Tick();
            } else if (text == "hold") {
                timers.hold = false;
                session.ReplyHoldExpired();
            } else if (text == "read") {
                session.ReadPressed();
            } else if (text == "write") {
                session.WritePressed();
            } else if (text == "reset") {
                session.ResetPressed();
            } else if (text == "status") {
                session.StatusPressed();
            } else if (text == "close") {
                line.open = false;
                session.PortClosed();
            } else if (text == "reopen") {
                line.open = true;
            } else if (text == "settle") {
                line.SettleOver();
            } else if (text == "late") {
                timers.now += timing.lateSuccessWindow + std::chrono::milliseconds(1);
            } else if (text == "ledger") {
                if (line.syncFailure) session.LedgerFailed(*std::exchange(line.syncFailure, {}));
            } else {
                session.DispatchReply(text);
            }
        }
    }

    FakeLine line;
    FakePanel panel;
    FakeRecords records;
    FakeTimers timers;
    Timing timing;
    CardSession session;
};

}  // namespace kx518
