#pragma once
// What the card logic needs of the world around it, in four narrow
// interfaces: the serial line, the operator's panel, the card ledger and the
// two timers of a wait. The main window implements all four; table tests use
// small fakes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>

#include "device/Failure.h"
#include "operations/CardCheck.h"

namespace kx518 {

// The line to the KX-518.
class CardLine {
  public:
    virtual ~CardLine() = default;
    virtual bool IsOpen() const = 0;
    // Sends a command given as hex text. It joins the line's queue and
    // leaves once the commands before it have drained and the device has had
    // its quiet after them, and once the card records made before it are on
    // the disk; the call returns at once. Should their sync fail, the session
    // hears it as LedgerFailed, after this call, and the command never
    // leaves: withdrawn as the operation ends.
    virtual void SendCommand(const QByteArray& command) = 0;
    // Drops the commands that have not left yet, resets excepted: the
    // operation that asked for them has moved on or ended.
    virtual void Withdraw() = 0;
};

// The card ledger (operations/CardLedger.h): the card a write frame carries
// is recorded before the frame goes out, and its verdict where it falls.
// Each fails when the record could not be written.
class CardRecords {
  public:
    virtual ~CardRecords() = default;
    // *card: the ledger's number for the card, for its verdict.
    virtual Outcome RecordSent(const QStringList& entries, std::uint64_t* card) = 0;
    virtual Outcome RecordWritten(std::uint64_t card) = 0;
    virtual Outcome RecordNotWritten(std::uint64_t card) = 0;
    // A check of the cards an earlier run left in doubt settled one: the
    // device read back its data, or the operator marked it as not written.
    // On the disk when these return.
    virtual Outcome RecordFoundWritten(std::uint64_t card) = 0;
    virtual Outcome RecordFoundNotWritten(std::uint64_t card) = 0;
};

// The field a notice asks the operator to put right.
enum class Field { None, Track1Memo, Track2Memo, Track1Step, Track2Step, RunCount };

// How the Write press writes, shown in the mode indicator.
enum class WriteKind { Regular, Consecutive, DataFile };

// The operator's panel. Tracks are card tracks, 1 or 2.
class CardPanel {
  public:
    virtual ~CardPanel() = default;

    // What the operator set. The step and run count fields come to the
    // session as events instead, as it reads them at every card.
    virtual bool TrackTicked(int track) const = 0;
    virtual QString TrackText(int track) const = 0;
    virtual bool AutoIncrementTicked(int track) const = 0;
    virtual bool DataFileTicked(int track) const = 0;

    // What the card logic shows.
    virtual void SetTrackText(int track, const QString& text) = 0;
    virtual void ShowWriteHint(const QString& text) = 0;
    virtual void ShowReadHint(const QString& text) = 0;
    virtual void ShowStatus(const QString& text) = 0;  // the results panel of the status bar
    virtual void ShowWaitCount(const QString& text) = 0;
    virtual void ShowWriteKind(WriteKind kind) = 0;
    // Enables the Read and the Write button where asked; false leaves one as
    // it is.
    virtual void EnableButtons(bool read, bool write) = 0;
    // The chosen data file of a track: its path, or none (an empty path).
    virtual void ShowDataFile(int track, const QString& path) = 0;
    // A data-file track whose file has ended: both its boxes are unticked.
    virtual void FinishDataFileTrack(int track) = 0;
    // The start record field of a data-file track: the line of the record
    // the next card gets, editable while a file is chosen. What the operator
    // types there comes to the session as an event; the field is never read.
    virtual void ShowStartRecord(int track, int line, bool editable) = 0;

    // The card log: its size rule before a write reply is looked at, and the
    // entries of one written card (one per track), kept for good before the
    // call returns.
    virtual void ApplyLogSizeRule() = 0;
    virtual void LogCard(const QStringList& entries) = 0;

    // The check of the cards in doubt (核对): what it holds and found, shown
    // in its dialog at every change.
    virtual void ShowCheck(const CardCheck& check) = 0;
    // Saves the log as its Save button does, with a card a check found
    // written in it; the status bar says where, or why not (then the log
    // keeps it for the next save).
    virtual void SaveFoundCard() = 0;

    // A modal notice, and the field it asks to put right.
    virtual void Notify(const QString& text, Field focus) = 0;
    // A modal notice with the information icon (the data-file browse).
    virtual void Inform(const QString& text) = 0;
    virtual void Beep() = 0;
};

// The one-second wait timer, the short hold for a reply in pieces, and the
// clock that bounds the window for a late success.
class CardTimers {
  public:
    virtual ~CardTimers() = default;
    virtual bool WaitRunning() const = 0;
    // Starting keeps a running timer in its phase; restarting gives the next
    // tick a full interval later.
    virtual void StartWait() = 0;
    virtual void StopWait() = 0;
    virtual void RestartWait() = 0;
    virtual void StartHold(std::chrono::milliseconds pause) = 0;
    virtual void StopHold() = 0;
    virtual bool HoldRunning() const = 0;
    virtual std::chrono::steady_clock::time_point Now() const = 0;
};

}  // namespace kx518
