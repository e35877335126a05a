#pragma once
// The card state machine: reading, writing typed data, consecutive runs and
// data-file runs as short exchanges with the device.
//
// Every event (a press, a chunk of reply bytes, a tick of the wait timer, the
// operation timer running out, Close, a lost line, Exit) goes through one
// transition function, On(). A press fixes the kind of operation and what
// each track contributes; the wait timer counts the wait for the operator's
// swipe, polls the device during writes and resets it after 20 silent ticks.
// Reply chunks collect until a reply is complete (its marker came, or the
// line stayed quiet for the hold and what came cannot be the start of a
// reply), then the result goes to the CardPanel, written cards to the log,
// and the next command to the CardLine. Every end of an operation goes back
// to idle through End(), which stops both timers and forgets the frame; while
// idle, replies change nothing. A write whose wait ends with a reset keeps a
// short late window: a success arriving then is the card on the counter.
// Nothing here knows a widget: the window forwards its handlers to these
// methods.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "device/Timing.h"
#include "operations/CardPorts.h"
#include "operations/DataFileReader.h"
#include "operations/OperationState.h"

namespace kx518 {

class CardSession {
  public:
    // timing is read at each use, so a test may shorten the waits.
    CardSession(CardLine& line, CardPanel& panel, CardRecords& records, CardTimers& timers,
                const Timing& timing);

    // --- Events, each handed to the transition function ---
    void ReadPressed();
    void WritePressed();
    void ResetPressed();
    void StatusPressed();
    void Tick();
    void DispatchReply(const QByteArray& chunk);
    // The hold for the rest of a reply in pieces ran out.
    void ReplyHoldExpired();
    // The port was closed (Close, a reopen) or the line was lost.
    void PortClosed();
    // The program is about to end.
    void ExitPressed();
    // The card ledger could not make its records durable (the line held a
    // command back for it).
    void LedgerFailed(const Failure& failure);
    // A command (hex text) reached the device: its last byte is off the
    // line. What the device answers from then on answers that command; what
    // came before answers what the device held before.
    void CommandLeft(const QByteArray& command);

    // --- The check of the cards in doubt (核对) ---
    // The check's dialog opened with the cards an earlier run left in doubt:
    // a read of the tracks they carry is armed (the port must be open), and
    // armed again after every swipe while a card is open. A swipe with the
    // data of an open card settles it as written: recorded, logged and
    // saved. Anything else is said and settles nothing.
    void CheckStarted(const QList<CardInDoubt>& cards);
    // The read again after its wait ran out or the port was reopened.
    void CheckRearmed();
    // The operator marks a listed card (its index) as not written: once for
    // each swipe that settled nothing (CardCheck::markable).
    void CheckMarkedNotWritten(int index);
    // The memos and the track boxes for writing a card marked not written
    // again: the memos get its data; which card tracks it carries.
    void CheckWriteAgain(int index, bool carries[2]);
    // The dialog closed: the read ends, the cards not settled stay in doubt.
    void CheckClosed();
    const CardCheck& Check() const { return m_check; }

    // --- Data files ---
    // A browse began: the track has no chosen file unless it succeeds.
    void BrowseStarted(int track);
    // The operator chose path in the browse dialog.
    void BrowseChosen(int track, const QString& path);
    // The data-file box was unticked: the file has no further use.
    void DataFileUnticked(int track);
    // The operator typed into a track's start record field: the line a
    // browse of the same file goes on at.
    void StartRecordEdited(int track, const QString& text);

    // --- The run's fields, as the operator set them ---
    // Read at the press and at every success of a run, so a change during
    // a run counts from the next card.
    void StepEdited(int track, const QString& text);
    void RunCountEdited(const QString& text);

    // --- What the window and tests may ask ---
    // True while an operation is armed: a command is out and its wait runs.
    // A write whose wait ended is not armed, though its late success counts.
    bool Armed() const {
        return m_op.kind != OperationState::Kind::Idle &&
               m_op.phase == OperationState::Phase::Awaiting;
    }
    // Reply bytes held until a reply is complete (bounded).
    int ReplyBytesHeld() const { return static_cast<int>(m_op.reply.size() / 2); }
    // The card entries of the frame in force, as the log takes them.
    QStringList PendingLogEntries() const { return m_op.logEntries; }
    // The start record field's text as the session holds it.
    QString StartRecord(int track) const { return m_files[track - 1].startRecord; }
    QString Step(int track) const { return m_stepText[track - 1]; }
    QString RunCount() const { return m_runCountText; }

  private:
    struct Event {
        enum class Type {
            ReadPress,
            WritePress,
            ResetPress,
            StatusPress,
            Tick,
            Chunk,
            TimerExpired,
            PortClosed,
            Exit,
            FileChanging,  // a browse or an unticked data-file box on a track
            LedgerFailed,
            CommandLeft,
            CheckPress,  // the check's dialog opened, or its read asked again
            CheckClose,
        };
        Type type;
        QByteArray chunk;
        int track = 0;
        Failure failure{};
    };

    // Why a frame cannot be built: the operator's message and the field to
    // put right.
    struct Refusal {
        QString text;
        Field focus = Field::None;
    };

    // The data file of one card track.
    struct TrackFile {
        DataFileReader reader;
        QString path;      // empty: no file chosen
        QString lastPath;  // the file last browsed, to go on where it stopped
        std::int32_t writes = 0;
        std::int32_t generation = 0;  // counts browses
        QByteArray record;            // bytes of the record shown, as they go to the card
        QString shown;                // the memo's text as it shows that record
        int line = 0;                 // the record's line in the file
        int askedLine = 1;            // where the operator asked the browse to start
        QString startRecord = QStringLiteral("1");  // the start record field's text
        std::optional<QString> unencodable;         // a character code page 936 cannot hold
    };

    // The transition function.
    void On(const Event& event);

    // Presses.
    // Each returns whether it sent a command; a refusal is handed back, to
    // be told once the device is safe.
    bool StartRead(std::optional<Refusal>* refused);
    bool StartCheck(std::optional<Refusal>* refused);
    bool StartWrite(std::optional<Refusal>* refused);
    void SupersedeWith(bool (CardSession::*start)(std::optional<Refusal>*));
    std::optional<Refusal> PlanWrite(OperationState& plan);
    // Replies and timers.
    void TakeChunk(const QByteArray& chunk);
    // A chunk that came before the device took the frame in force: it can
    // only answer for the card of the frame before.
    void TakePriorChunk(const QByteArray& chunk);
    // The device took the frame in force: the card before it has its verdict.
    void ResolvePrior();
    // The card before was written; the frame in force carries it again.
    void PassOverWrittenCard();
    void JudgeReadReply();
    void JudgeWriteReply();
    void ReadFailed();
    void WriteFailed();
    void TimerExpired();
    void TickWait();
    // Ends.
    enum class WaitTimer { Stop, KeepPhase };
    void End(WaitTimer wait = WaitTimer::Stop);
    void EndWithReset();
    void EnterLateWindow();
    void WaitWithNothingArmed();
    void Stop(const Refusal& refusal);

    // The card ledger.
    // The verdict of the card in force as its operation ends, where one is
    // known.
    void CloseCard();
    // A record that failed: the operation ends, the device is reset and the
    // operator told. False then.
    bool Recorded(const Outcome& outcome);
    void LedgerBroke(const Failure& failure);

    // Reading.
    QByteArray ReadCommandForTicked(int* mode) const;
    // The read command of the check, or of the ticked tracks.
    QByteArray ReadCommandNow(int* mode) const;
    // A swipe judged in a check.
    void CheckSwiped(const SwipedCard& swiped);
    // Sends the read command for the tracks in mode and starts its wait.
    void ArmRead(const QByteArray& command, int mode);
    void ArmReadAgain();
    // Whether what came so far begins a read reply, whose rest may still come.
    bool ReadReplyUnderWay() const;

    // Writing.
    void CardWritten();
    std::optional<Refusal> TakeRunFields();
    std::optional<Refusal> MovePastCard();
    std::optional<Refusal> StepTrackNumber(int track);
    std::optional<Refusal> AdvanceFileTrack(int track);
    bool RunComplete() const;
    void ShowRunDone();
    std::optional<Refusal> BuildFrame(OperationState& op);
    std::optional<Refusal> TrackBytes(int track, QByteArray* bytes) const;
    std::optional<Refusal> PairedLines(const OperationState& op) const;
    bool TrackEmpty(int track) const;
    bool RecordShown(int track) const;
    // Records the card (a write) and sends the frame; false when the record
    // failed, and the operation has ended.
    bool SendFrame();

    // Data files.
    std::optional<Refusal> FileChanged(int track);
    // The start record field's line, when typed since the record was shown:
    // the file goes there before the press writes, or the press is refused
    // with the lines the file has.
    std::optional<Refusal> TakeStartRecord(int track);
    void ForgetFile(int track);
    // A data file that could not be opened or read: standard error and the
    // status bar say what and why, as the box that follows cannot.
    void FileFailed(const Failure& failure);
    void ShowRecord(int track, const QByteArray& record);
    void ShowStartRecord(int track);

    void Send(const QByteArray& command);
    void EndWait();
    void Tell(const Refusal& refusal);

    CardLine& m_line;
    CardPanel& m_panel;
    CardRecords& m_records;
    CardTimers& m_timers;
    const Timing& m_timing;
    OperationState m_op;
    TrackFile m_files[2];
    QString m_stepText[2] = {QStringLiteral("1"), QStringLiteral("1")};
    QString m_runCountText = QStringLiteral("1");
    CardCheck m_check;
    // Every card a check of this run found written: swiped again in a later
    // check, it is a card read twice.
    QList<CardInDoubt> m_foundInChecks;
};

}  // namespace kx518
