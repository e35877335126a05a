#pragma once
// The main window of the KX-518 card utility.
//
// How the pieces fit: every operator action is a handler of this window, and
// every card operation is a short exchange with the device. A handler builds a
// command as hex text into the shared OperationState (Op), SendCommand packs
// it and blocks until the line has taken it, and OpenTimer counts the wait for
// the operator's swipe, polls the device during writes and resets it after 20
// silent seconds. Bytes from the device arrive through ComPort1 as chunks;
// ComPort1Trigger turns each into hex text and DispatchReply routes it, by the
// state, to the read, write or data-file reply handler, which collect chunks
// in Op.ReplyBuffer until the reply markers decide. Nothing runs in parallel:
// everything is on the UI thread, and only modal boxes nest handlers.
//
// Controls keep the form's short names (objectName = member name). Its track numbers are
// shifted against the card: the controls named with 2 serve card track 1,
// those with 3 card track 2; the group named with 1 (track 3) is never usable.
// The handlers live in files by subject: device/PortCommands.cpp (port,
// send, receive, routing), operations/ (timer, reading, writing, data files),
// app/TrackControls.cpp (track boxes and key filters), app/CardLog.cpp (the
// written-card log), settings/ (the port settings dialog).

#include <QByteArray>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <optional>

#include "app/Widgets.h"
#include "device/SerialLink.h"
#include "operations/DataFileReader.h"
#include "operations/OperationState.h"

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The operation state, shared by every handler and the timer.
    kx518::OperationState& Op() { return m_op; }

    // --- Controls (objectName equals the member's name) ---
    QFrame* Panel1;
    QLabel* Label3;
    QLabel* Label5;
    QLabel* Image1;
    QToolBar* ToolBar1;
    QToolButton* ToolButton5;
    QToolButton* ToolButton6;
    QToolButton* ToolButton3;
    QToolButton* ToolButton4;
    QToolButton* ToolButton8;
    QToolButton* ToolButton7;
    QFrame* Panel2;

    QLabel* Label4;
    QPushButton* SpeedButton1;
    QPlainTextEdit* Memo1;

    QFrame* Panel3;
    QGroupBox* TK2GroupBox;
    QGroupBox* TK3GroupBox;
    QGroupBox* TK1GroupBox;
    QCheckBox* TK2CheckBox;
    QCheckBox* TK3CheckBox;
    QCheckBox* TK1CheckBox;
    QCheckBox* TK2AutoIncCheckBox;
    QCheckBox* TK3AutoIncCheckBox;
    QCheckBox* TK1AutoIncCheckBox;
    QLineEdit* TK2StepEdit;
    QLineEdit* TK3StepEdit;
    QLineEdit* TK1StepEdit;
    QCheckBox* tk2filename;
    QCheckBox* tk3filename;
    QCheckBox* tk1filename;
    QPushButton* tk2Sb;
    QPushButton* tk3Sb;
    QPushButton* tk1sb;
    QLineEdit* tk2file_step;
    QLineEdit* tk3file_step;
    QLineEdit* tk1file_step;
    QLabel* tk2disp;
    QLabel* tk3disp;
    QLabel* tk1disp;
    kx518::TrackMemo* Track2Memo;
    kx518::TrackMemo* Track3Memo;
    kx518::TrackMemo* Track1Memo;
    QFileDialog* tk2openfile = nullptr;  // built at the first browse
    QFileDialog* tk3openfile = nullptr;
    QFileDialog* tk1openfile = nullptr;
    QLabel* Label10;
    QLineEdit* WriteCountEdit;
    kx518::UpDown* WrCouUpDown;

    QTextEdit* RichEdit1;
    QLabel* Image2;
    QLabel* Label7;
    QLabel* QLM815Image;
    QLabel* WriteModePanel;
    QFrame* Panel4;
    QLabel* Label13;
    QLabel* l_timer;
    QLabel* Label14;

    QLabel* st2;
    QPushButton* BitBtn1;
    QPushButton* BitBtn3;
    QLabel* st1;

    kx518::PanelStatusBar* MainStatusBar;

    kx518::SerialLink* ComPort1;
    QTimer* OpenTimer;

    // --- Port, send, receive (device/PortCommands.cpp) ---
    void ToolButton5Click();
    void ToolButton6Click();
    void OpenConfiguredPort();
    void SendCommand(const QByteArray& command);
    void SendHexBytes(const QByteArray& command);
    void ComPort1Trigger(const QByteArray& received);
    void DispatchReply(const QByteArray& chunk);

    // --- Timer, Reset, Status (operations/OperationTimer.cpp) ---
    void OpenTimerTimer();
    void ToolButton3Click();
    void ToolButton4Click();

    // --- Reading (operations/CardReading.cpp) ---
    void BitBtn1Click();
    void BuildReadCommand();
    void HandleReadReply(const QByteArray& chunk, int mode);

    // --- Writing (operations/CardWriting.cpp) ---
    void BitBtn3Click();
    // The frame builders: set WriteFrame and WriteMode, or tell the operator
    // why not (a message box) and return false.
    bool BuildWriteFrame();
    void HandleWriteReply(const QByteArray& chunk);
    QString IncrementTrailingNumber(const QString& text, int step);

    // --- Data files (operations/FileWriting.cpp) ---
    void tk2filenameClick();
    void tk3filenameClick();
    void tk2SbClick();
    void tk3SbClick();
    bool BuildFileWriteFrame();
    void HandleFileWriteReply(const QByteArray& chunk);

    // --- Track controls (app/TrackControls.cpp) ---
    void TK2CheckBoxClick();
    void TK3CheckBoxClick();
    void TK2AutoIncCheckBoxClick();
    void TK3AutoIncCheckBoxClick();
    void Track2MemoKeyPress(QObject* sender, char& key);
    void Track3MemoKeyPress(QObject* sender, char& key);
    void TK2StepEditKeyPress(QObject* sender, char& key);
    void TK3StepEditKeyPress(QObject* sender, char& key);
    void WriteCountEditKeyPress(QObject* sender, char& key);

    // --- Card log (app/CardLog.cpp) ---
    void SpeedButton1Click();
    void ApplyLogSizeRule();
    void AddCardEntry();
    int LogDisplayLines() const { return m_logDisplayLines; }

    // --- Port settings (settings/PortSettingsCommand.cpp) ---
    void ToolButton8Click();

    // --- Exit ---
    void ToolButton7Click();

    // A modal message box with one OK button, as the operator's notices use.
    void ShowMessage(const QString& text);
    // Sets a hint label's text; the hints size themselves to their text.
    void SetHint(QLabel* hint, const QString& text);
    void ShowInformation(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Why a frame cannot be built: the operator's message and the field to
    // put right.
    struct Refusal {
        QString text;
        QWidget* focus = nullptr;
    };
    using FramePreparer = std::optional<Refusal> (TForm1::*)();

    // The controls and data-file state of one card track.
    struct Track {
        int number;  // card track 1 or 2
        QCheckBox* checkBox;
        kx518::TrackMemo* memo;
        QCheckBox* autoInc;
        QLineEdit* stepEdit;
        QCheckBox* fileBox;
        QPushButton* browse;
        QLabel* fileLabel;
        QFileDialog* TForm1::*openFile;  // the track's dialog, built at its first browse
        const char* openFileName;
        kx518::DataFileReader file;
        std::int32_t fileWrites = 0;
        QByteArray record;    // bytes of the record shown in the memo, as in the file
        QString recordShown;  // the memo's text as it shows that record
    };

    void BindTrack(Track& track, int number, QCheckBox* checkBox, kx518::TrackMemo* memo,
                   QCheckBox* autoInc, QLineEdit* stepEdit, QCheckBox* fileBox, QPushButton* browse,
                   QLabel* fileLabel, QFileDialog* TForm1::*openFile, const char* openFileName);
    QFileDialog* OpenFileDialog(QFileDialog*& dialog, const char* name);
    void BuildLayout();
    void BuildTitleBand();
    void BuildLogColumn();
    void BuildTrackPanel();
    void BuildRightColumn();
    void BuildCommandRow();
    void ConnectHandlers();

    void TrackCheckBoxClick(Track& track);
    void AutoIncCheckBoxClick(Track& track);
    void FileBoxClick(Track& track);
    void BrowseClick(Track& track);
    bool AdvanceFileTrack(Track& track);
    // The checks and the frame of the two builders, without a message box.
    std::optional<Refusal> PrepareWriteFrame();
    std::optional<Refusal> PrepareFileWriteFrame();
    bool Build(FramePreparer prepare);
    // Shared steps of the two write reply handlers.
    bool TakeWriteChunk(const QByteArray& chunk);
    bool HoldPartialSuccess();
    void OnReplyHoldExpired();
    void WriteFailed();
    void FileWriteFailed();
    void SendNextFrame(FramePreparer prepare);
    void RetryWrite(FramePreparer prepare);
    void RecordWrittenCard();
    bool StepTrackNumber(Track& track);
    void StopRun(const Refusal& refusal);
    void ShowRefusal(const Refusal& refusal);
    std::optional<Refusal> TrackBytes(const Track& track, QByteArray* bytes) const;
    bool TrackEmpty(const Track& track) const;
    std::optional<Refusal> FrameForTicked(QByteArray* frame, int* mode) const;
    std::optional<Refusal> FileChanged(Track& track);
    void ForgetFile(Track& track);
    void ShowPortClosed(int comNumber);
    void OnLineLost(const QString& reason);
    void EndWait();
    bool DataFileBoxTicked() const;

    kx518::OperationState m_op;
    // Holds a reply that ends in the first bytes of the write success marker
    // until the rest arrives, or the incomplete-reply pause runs out.
    QTimer* m_replyHold = nullptr;
    // A message box opened from the reply handling is up: ticks and replies
    // wait until the operator has read it.
    bool m_replyBoxOpen = false;
    Track m_track1;  // card track 1: the controls named with 2
    Track m_track2;  // card track 2: the controls named with 3
    int m_logDisplayLines = 0;
};
