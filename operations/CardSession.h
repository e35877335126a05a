#pragma once
// The card state machine: reading, writing typed data, consecutive runs and
// data-file runs as short exchanges with the device.
//
// A press arms an operation in the OperationState and sends its command over
// the CardLine; the wait timer counts the wait for the operator's swipe, polls
// the device during writes and resets it after 20 silent ticks. Each chunk of
// reply bytes, as hex text, goes to DispatchReply, which routes it by the
// state to the read, write or data-file reply handling; these collect chunks
// in ReplyBuffer until the reply markers decide, then show the result on the
// CardPanel, log written cards and send the next command. Nothing here knows
// a widget: the window forwards its handlers to these methods.

#include <QByteArray>
#include <QString>
#include <optional>

#include "device/Timing.h"
#include "operations/CardPorts.h"
#include "operations/DataFileReader.h"
#include "operations/OperationState.h"

namespace kx518 {

class CardSession {
  public:
    // timing is read at each use, so a test may shorten the waits.
    CardSession(CardLine& line, CardPanel& panel, CardTimers& timers, const Timing& timing);

    OperationState& State() { return m_op; }
    const OperationState& State() const { return m_op; }

    // --- Presses and ticks ---
    void ReadPressed();
    void WritePressed();
    void ResetPressed();
    void StatusPressed();
    void Tick();

    // --- Receive path ---
    void DispatchReply(const QByteArray& chunk);
    // The hold for the rest of a reply in pieces ran out.
    void ReplyHoldExpired();
    // A message box opened from the reply handling is up.
    bool ReplyBoxOpen() const { return m_replyBoxOpen; }

    // --- Reading ---
    void BuildReadCommand();
    void HandleReadReply(const QByteArray& chunk, int mode);

    // --- Writing ---
    // The frame builders: set WriteFrame and WriteMode, or tell the operator
    // why not and return false.
    bool BuildWriteFrame();
    bool BuildFileWriteFrame();
    void HandleWriteReply(const QByteArray& chunk);
    void HandleFileWriteReply(const QByteArray& chunk);
    // The card entries of the ticked tracks, as the log takes them.
    void LogWrittenCard();

    // --- Data files ---
    // A browse began: the track has no chosen file unless it succeeds.
    void BrowseStarted(int track);
    // The operator chose path in the browse dialog.
    void BrowseChosen(int track, const QString& path);
    // The data-file box was unticked: the file has no further use.
    void DataFileUnticked(int track);

  private:
    // Why a frame cannot be built: the operator's message and the field to
    // put right.
    struct Refusal {
        QString text;
        Field focus = Field::None;
    };
    using FramePreparer = std::optional<Refusal> (CardSession::*)();

    // The data file of one card track.
    struct TrackFile {
        DataFileReader reader;
        QString path;  // empty: no file chosen
        std::int32_t writes = 0;
        QByteArray record;  // bytes of the record shown in the memo, as in the file
        QString shown;      // the memo's text as it shows that record
    };

    void ClearState();
    void EndWait();
    void Send(const QByteArray& command);

    std::optional<Refusal> PrepareWriteFrame();
    std::optional<Refusal> PrepareFileWriteFrame();
    bool Build(FramePreparer prepare);
    std::optional<Refusal> TrackBytes(int track, QByteArray* bytes) const;
    bool TrackEmpty(int track) const;
    bool RecordShown(int track) const;
    std::optional<Refusal> FrameForTicked();
    std::optional<Refusal> FileChanged(int track);
    void ForgetFile(int track);
    void ShowRecord(int track, const QByteArray& record);

    bool TakeWriteChunk(const QByteArray& chunk);
    void HoldForTheRest();
    void WriteFailed();
    void FileWriteFailed();
    void SendNextFrame(FramePreparer prepare);
    void RetryWrite(FramePreparer prepare);
    void RecordWrittenCard();
    bool StepTrackNumber(int track);
    bool AdvanceFileTrack(int track);
    void StopRun(const Refusal& refusal);
    void Tell(const Refusal& refusal);
    bool DataFileBoxTicked() const;

    CardLine& m_line;
    CardPanel& m_panel;
    CardTimers& m_timers;
    const Timing& m_timing;
    OperationState m_op;
    TrackFile m_files[2];
    bool m_replyBoxOpen = false;
};

}  // namespace kx518
