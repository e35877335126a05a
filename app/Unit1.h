#pragma once
// The main window of the KX-518 card utility.
//
// How the pieces fit: every operator action is a handler of this window
// with the name the form gives it (BitBtn3Click, OpenTimerTimer, ...). The
// card handlers are one-line forwarders to the CardSession, the widget-free
// state machine in operations/ that holds the operation state, the timer
// logic, the reply handling and the frame builders. The window is what the
// session talks to: it implements the session's line (SendCommand over
// ComPort1), its panel (the controls below) and its timers (OpenTimer and the
// short hold for a reply in pieces). Bytes from the device arrive through
// ComPort1 as chunks; ComPort1Trigger turns each into hex text for the
// session's DispatchReply. Nothing runs in parallel: everything is on the UI
// thread, and only modal boxes nest handlers.
//
// Controls keep the form's short names (objectName = member name). Its track
// numbers are shifted against the card: the controls named with 2 serve card
// track 1, those with 3 card track 2; the group named with 1 (track 3) is
// never usable. Where the handlers live: app/Unit1.cpp (the card handlers,
// the session's panel and timers, Exit), app/PortCommands.cpp (port buttons,
// whose open sequence is device/PortOpening.h, send, receive),
// app/TrackControls.cpp (track boxes, key filters, data-file
// boxes and browse), app/CardLog.cpp (the written-card log),
// app/PortSettingsCommand.cpp (the port settings dialog), app/Unit1Layout.cpp
// (the control inventory).

#include <QByteArray>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/Widgets.h"
#include "device/CommandQueue.h"
#include "device/SerialLink.h"
#include "operations/CardLedger.h"
#include "operations/CardRecovery.h"
#include "operations/CardSession.h"

class TCheckForm;

class TForm1 : public QWidget,
               private kx518::CardLine,
               private kx518::CardPanel,
               private kx518::CardRecords,
               private kx518::CardTimers {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // True while a card operation is armed: a command is out and its wait
    // runs. A write whose wait ended is not armed, though its late success
    // would still be logged.
    bool OperationArmed() const { return m_session.Armed(); }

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
    kx518::CardLogView* Memo1;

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

    // --- Port, send, receive (app/PortCommands.cpp) ---
    void ToolButton5Click();
    void ToolButton6Click();
    void OpenConfiguredPort();
    // Queues a command; it leaves once the line is free (CommandQueue).
    void SendCommand(const QByteArray& command) override;
    void SendHexBytes(const QByteArray& command);
    kx518::CommandQueue* Commands() const { return m_commands; }
    // A command reached the device and the session has not heard yet: it
    // hears once the bytes that came before are handled.
    bool CommandNewsPending() const { return m_commandNewsPending > 0; }
    void ComPort1Trigger(const QByteArray& received);
    void DispatchReply(const QByteArray& chunk);

    // --- The card operations, forwarded to the session (app/Unit1.cpp) ---
    void OpenTimerTimer();
    void ToolButton3Click();
    void ToolButton4Click();
    void BitBtn1Click();
    void BitBtn3Click();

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
    // The start record fields: a line number, 0 included.
    void StartRecordKeyPress(QObject* sender, char& key);
    void tk2filenameClick();
    void tk3filenameClick();
    void tk2SbClick();
    void tk3SbClick();

    // --- Card log (app/CardLog.cpp) ---
    void SpeedButton1Click();
    void ApplyLogSizeRule() override;
    // Logs the memos of the ticked tracks as a written card, recorded in the
    // ledger as the device's success records one (tests, the benchmark).
    void AddCardEntry();
    int LogDisplayLines() const { return m_logDisplayLines; }

    // --- The check of the cards in doubt (app/CheckCommand.cpp) ---
    // 核对: opens the port when needed, and the check's dialog with the cards
    // an earlier run left in doubt; the dialog's clicks go to the session.
    // The button beside the log shows while a card is in doubt.
    QPushButton* CheckButton;
    void CheckButtonClick();
    // The check's dialog while it is open, else null.
    TCheckForm* CheckForm() const { return m_checkForm; }

    // --- The card ledger (app/CardLog.cpp) ---
    // Where every card sent to the device is recorded until a save holds it;
    // fixed at start for the run.
    QString LedgerPath() const { return m_ledgerPath; }
    // False when another instance holds the ledger: this one ends at once,
    // and LedgerRefusal says why.
    bool LedgerOwned() const { return m_ledger != nullptr; }
    QString LedgerRefusal() const { return m_ledgerRefusal; }
    // The device must not get the command after a record before that record
    // is on the disk: the record's sync runs on a worker, and the command
    // queue asks before each command leaves (CommandMayLeave).
    // LedgerSettled: the last record's sync is over (asks without waiting).
    // SettleLedger: waits for it; false when the records could not be made
    // durable, and then the operation ends (the session hears it, queued:
    // what it asked for is withdrawn, its reset goes out, its box names the
    // ledger).
    bool LedgerSettled() const;
    bool SettleLedger();

    // --- Port settings (app/PortSettingsCommand.cpp) ---
    void ToolButton8Click();

    // --- Exit ---
    void ToolButton7Click();
    // Every way out (退出, the close box, a quit signal): an armed device is
    // reset, the unsaved log saved, the port closed. Runs once.
    void LeaveProgram();

    // Tells the session a command (hex text) reached the device, once the
    // bytes received before it are handled (readFirst: read them now).
    void TellCommandLeft(const QByteArray& hex, bool readFirst);
    // A modal message box with one OK button, as the operator's notices use.
    void ShowMessage(const QString& text);
    // Sets a hint label's text; the hints size themselves to their text.
    void SetHint(QLabel* hint, const QString& text);
    void ShowInformation(const QString& text);
    // The same with a warning icon, for what the operator must act on.
    void ShowWarning(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // The controls of one card track.
    struct Track {
        int number;  // card track 1 or 2
        QCheckBox* checkBox;
        kx518::TrackMemo* memo;
        QCheckBox* autoInc;
        QLineEdit* stepEdit;
        QCheckBox* fileBox;
        QPushButton* browse;
        QLabel* fileLabel;
        QLineEdit* startRecord;
        QFileDialog* TForm1::*openFile;  // the track's dialog, built at its first browse
        const char* openFileName;
    };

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
    void ShowPortClosed(int comNumber);
    void OnLineLost(const kx518::Failure& failure);
    void OnReplyHoldExpired();
    // Runs a step of the reply handling; a failure in it is reported
    // (standard error, status bar), never dropped, and no box opens.
    void GuardReplyPath(const std::function<void()>& handle);
    const Track& TrackOf(int cardTrack) const { return cardTrack == 1 ? m_track1 : m_track2; }

    // The session's line.
    bool IsOpen() const override;
    void Withdraw() override;
    // Whether the next command may leave: the last card's record is synced.
    bool CommandMayLeave();
    void OnSendFailed(const kx518::Failure& failure);
    // Sends what is queued before the port closes (Close, a reopen, Exit).
    void LetGoOfPort();

    // The session's panel.
    bool TrackTicked(int track) const override;
    QString TrackText(int track) const override;
    bool AutoIncrementTicked(int track) const override;
    bool DataFileTicked(int track) const override;
    void SetTrackText(int track, const QString& text) override;
    void ShowWriteHint(const QString& text) override;
    void ShowReadHint(const QString& text) override;
    void ShowStatus(const QString& text) override;
    void ShowWaitCount(const QString& text) override;
    void ShowWriteKind(kx518::WriteKind kind) override;
    void EnableButtons(bool read, bool write) override;
    void ShowDataFile(int track, const QString& path) override;
    void FinishDataFileTrack(int track) override;
    void ShowStartRecord(int track, int line, bool editable) override;
    void LogCard(const QStringList& entries) override;
    void AddLogEntry(const QString& entry);
    // After a save: the log lets go of the saved entries.
    void ForgetSavedLog();
    // Takes the ledger (one instance owns it) and recovers what an earlier
    // run left in it, in the other place a ledger may have been, and in an
    // earlier version's journal: written cards are saved, cards that may be
    // written go to a file of their own and the operator hears which.
    void TakeLedger();
    // The lock of the ledger at path, or none (*refusal says why).
    std::unique_ptr<QLockFile> LockLedger(const QString& path, QString* refusal);
    void RecoverOtherLedger(const QString& path, const kx518::LogFolderChoice& logs);
    // What a recovery did, in the status bar, boxes and standard error;
    // ownLog: written cards that could not be saved go back into the log.
    void ShowRecovery(const kx518::LedgerRecovery& recovery, kx518::CardLedger* ledger,
                      bool ownLog);
    void ShowRecovery(const kx518::JournalRecovery& journal);
    // The status bar and standard error: entries recovered, and where to.
    void ShowRecovered(int entries, const QString& savedTo);

    // The session's card ledger.
    kx518::Outcome RecordSent(const QStringList& entries, std::uint64_t* card) override;
    kx518::Outcome RecordWritten(std::uint64_t card) override;
    kx518::Outcome RecordNotWritten(std::uint64_t card) override;
    kx518::Outcome RecordFoundWritten(std::uint64_t card) override;
    kx518::Outcome RecordFoundNotWritten(std::uint64_t card) override;
    // The session's check, in its dialog.
    void ShowCheck(const kx518::CardCheck& check) override;
    void SaveFoundCard() override;
    // The dialog's 重写这张卡: the memos and track boxes for writing the card
    // again, then the dialog closes.
    void CheckWriteAgain(int card);
    // Shows the check button while a card is in doubt.
    void UpdateCheckButton();
    kx518::Failure NoLedger() const;
    // Saves the log's entries (the ledger's written cards no save holds) to
    // a new file; evenEmpty: an empty log gives an empty file, else nothing.
    kx518::Outcome SaveLog(bool evenEmpty, QString* savedTo = nullptr);
    // Saves the log as the 2000-line rule does (an empty log is saved as
    // nothing).
    kx518::Outcome SaveLogNow();
    void Notify(const QString& text, kx518::Field focus) override;
    void Inform(const QString& text) override;
    void Beep() override;

    // The session's timers.
    bool WaitRunning() const override;
    void StartWait() override;
    void StopWait() override;
    void RestartWait() override;
    void StartHold(std::chrono::milliseconds pause) override;
    void StopHold() override;
    bool HoldRunning() const override;
    std::chrono::steady_clock::time_point Now() const override;

    Track m_track1;  // card track 1: the controls named with 2
    Track m_track2;  // card track 2: the controls named with 3
    // Holds a reply without its marker until the line has been quiet.
    QTimer* m_replyHold = nullptr;
    kx518::CommandQueue* m_commands = nullptr;
    int m_commandNewsPending = 0;
    int m_logDisplayLines = 0;
    QString m_ledgerPath;                         // fixed at start
    std::unique_ptr<QLockFile> m_ledgerLock;      // held for the run
    std::unique_ptr<kx518::CardLedger> m_ledger;  // null: another instance owns it
    // A ledger an earlier start left in the other place, recovered at start.
    std::unique_ptr<QLockFile> m_otherLedgerLock;
    std::unique_ptr<kx518::CardLedger> m_otherLedger;
    QString m_ledgerRefusal;
    TCheckForm* m_checkForm = nullptr;
    bool m_left = false;           // LeaveProgram ran
    QList<QObject*> m_keyFilters;  // call back into this window
    kx518::CardSession m_session;
};
