#include "app/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/Application.h"
#include "app/KeyFilter.h"
#include "app/Widgets.h"
#include "device/HexCodec.h"
#include "device/Report.h"
#include "device/SerialLink.h"
#include "device/Timing.h"
#include "operations/CardTexts.h"
#include "settings/SettingsFile.h"

using namespace kx518;

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), m_session(*this, *this, *this, *this, ProtocolTiming()) {
    BuildLayout();

    ComPort1 = new SerialLink(this);
    ComPort1->setObjectName(QStringLiteral("ComPort1Link"));
    m_commands = new CommandQueue(*ComPort1, ProtocolTiming(), this);
    m_commands->SetGate([this] { return CommandMayLeave(); });
    OpenTimer = new QTimer(this);
    OpenTimer->setObjectName(QStringLiteral("OpenTimer"));
    OpenTimer->setInterval(ProtocolTiming().tick);
    m_replyHold = new QTimer(this);
    m_replyHold->setSingleShot(true);

    m_track1 = {1,     TK2CheckBox, Track2Memo,   TK2AutoIncCheckBox,   TK2StepEdit,  tk2filename,
                tk2Sb, tk2disp,     tk2file_step, &TForm1::tk2openfile, "tk2openfile"};
    m_track2 = {2,     TK3CheckBox, Track3Memo,   TK3AutoIncCheckBox,   TK3StepEdit,  tk3filename,
                tk3Sb, tk3disp,     tk3file_step, &TForm1::tk3openfile, "tk3openfile"};

    ConnectHandlers();
    // Failures reported from below (a data file that cannot be read on, a
    // write refused while a reply is handled) reach the operator here.
    SetOperatorChannel([this](const QString& text) { ShowStatus(text); });
    TakeLedger();
    UpdateCheckButton();
    // A settings file that is there but cannot be read opens no port and
    // saves no log: the window says so from the start, naming the file.
    if (const SettingRead<QByteArray> setting = ReadComName(SettingsFilePath()); !setting.ok)
        ShowStatus(texts::SettingsFileUnreadable(SettingsFilePath(), setting.failure.reason));
}

TForm1::~TForm1() {
    SetOperatorChannel({});
    // The filtered fields judge text through this window's key handlers, and
    // they outlive this destructor (the widget base deletes them later, when
    // the window is no longer a TForm1): cut them off here.
    for (QLineEdit* edit : {TK2StepEdit, TK3StepEdit, tk2file_step, tk3file_step, WriteCountEdit})
        edit->setValidator(nullptr);
    for (TrackMemo* memo : {Track2Memo, Track3Memo}) memo->SetCharacterJudge({});
    qDeleteAll(m_keyFilters);
}

void TForm1::ConnectHandlers() {
    // An error that escapes a command (a write the port refuses, a save that
    // fails) is shown in the application's error box right here, at the edge
    // of the handler: unwinding through Qt's own event delivery is not safe.
    auto guarded = [this](void (TForm1::*handler)()) {
        return [this, handler] {
            DeliverGuarded([&] {
                (this->*handler)();
                return true;
            });
        };
    };
    connect(ToolButton5, &QToolButton::clicked, this, guarded(&TForm1::ToolButton5Click));
    connect(ToolButton6, &QToolButton::clicked, this, guarded(&TForm1::ToolButton6Click));
    connect(ToolButton3, &QToolButton::clicked, this, guarded(&TForm1::ToolButton3Click));
    connect(ToolButton4, &QToolButton::clicked, this, guarded(&TForm1::ToolButton4Click));
    connect(ToolButton8, &QToolButton::clicked, this, guarded(&TForm1::ToolButton8Click));
    connect(ToolButton7, &QToolButton::clicked, this, guarded(&TForm1::ToolButton7Click));
    connect(BitBtn1, &QPushButton::clicked, this, guarded(&TForm1::BitBtn1Click));
    connect(BitBtn3, &QPushButton::clicked, this, guarded(&TForm1::BitBtn3Click));
    connect(SpeedButton1, &QPushButton::clicked, this, guarded(&TForm1::SpeedButton1Click));
    connect(CheckButton, &QPushButton::clicked, this, guarded(&TForm1::CheckButtonClick));
    connect(tk2Sb, &QPushButton::clicked, this, guarded(&TForm1::tk2SbClick));
    connect(tk3Sb, &QPushButton::clicked, this, guarded(&TForm1::tk3SbClick));
    connect(OpenTimer, &QTimer::timeout, this, guarded(&TForm1::OpenTimerTimer));
    // Part of the receive path: its errors are dropped like a chunk's.
    connect(m_replyHold, &QTimer::timeout, this, [this] {
        const LedgerSyncHold together(m_ledger.get());
        GuardReplyPath([this] { OnReplyHoldExpired(); });
    });

    // A check box's reaction runs whenever its tick changes, by the operator
    // or by code, and not when it is set to the value it has: toggled, not
    // clicked.
    connect(TK2CheckBox, &QCheckBox::toggled, this, &TForm1::TK2CheckBoxClick);
    connect(TK3CheckBox, &QCheckBox::toggled, this, &TForm1::TK3CheckBoxClick);
    connect(TK2AutoIncCheckBox, &QCheckBox::toggled, this, &TForm1::TK2AutoIncCheckBoxClick);
    connect(TK3AutoIncCheckBox, &QCheckBox::toggled, this, &TForm1::TK3AutoIncCheckBoxClick);
    connect(tk2filename, &QCheckBox::toggled, this, &TForm1::tk2filenameClick);
    connect(tk3filename, &QCheckBox::toggled, this, &TForm1::tk3filenameClick);

    auto filter = [this](QWidget* field, void (TForm1::*handler)(QObject*, char&)) {
        m_keyFilters << new KeyPressFilter(
            field, [this, handler](QObject* sender, char& key) { (this->*handler)(sender, key); });
    };
    filter(Track2Memo, &TForm1::Track2MemoKeyPress);
    filter(Track3Memo, &TForm1::Track3MemoKeyPress);
    filter(TK2StepEdit, &TForm1::TK2StepEditKeyPress);
    filter(tk2file_step, &TForm1::StartRecordKeyPress);
    filter(tk3file_step, &TForm1::StartRecordKeyPress);
    // What the operator sets in these fields is the session's; it never
    // reads a field back. The run's fields change by the arrows too.
    for (const Track* track : {&m_track1, &m_track2}) {
        const int number = track->number;
        connect(track->startRecord, &QLineEdit::textEdited, this,
                [this, number](const QString& text) { m_session.StartRecordEdited(number, text); });
        connect(track->stepEdit, &QLineEdit::textChanged, this,
                [this, number](const QString& text) { m_session.StepEdited(number, text); });
        m_session.StepEdited(number, track->stepEdit->text());
    }
    connect(WriteCountEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_session.RunCountEdited(text); });
    m_session.RunCountEdited(WriteCountEdit->text());
    filter(TK3StepEdit, &TForm1::TK3StepEditKeyPress);
    filter(WriteCountEdit, &TForm1::WriteCountEditKeyPress);

    // Each arrival is handled as a queued call, not inside the port's own
    // signal: a message box opened by a reply handler runs a nested loop, and
    // the port would not signal the next replies while its signal still runs.
    connect(ComPort1, &SerialLink::ChunkReceived, this, &TForm1::ComPort1Trigger,
            Qt::QueuedConnection);
    connect(ComPort1, &SerialLink::LineLost, this, &TForm1::OnLineLost);
    // Not inside the queue's own timer: the box runs a nested loop.
    connect(m_commands, &CommandQueue::SendFailed, this, &TForm1::OnSendFailed,
            Qt::QueuedConnection);
    // Once the device has the command, in line with the replies that came
    // before: what the device said before then answers what it held before.
    // The news goes behind the chunks already read, whose calls are queued.
    connect(m_commands, &CommandQueue::CommandReached, this, [this](const QByteArray& bytes) {
        ++m_commandNewsPending;
        QMetaObject::invokeMethod(
            this, [this, hex = TextToHex(bytes)] { TellCommandLeft(hex, true); },
            Qt::QueuedConnection);
    });
}

void TForm1::TellCommandLeft(const QByteArray& hex, bool readFirst) {
    // Bytes still in the kernel came before the device had the command: they
    // are read now, and their chunk's call is queued ahead of the news. No
    // wait for quiet: what arrives later may be the command's own answer.
    if (readFirst && ComPort1->InputPending()) {
        ComPort1->ReadPending();
        QMetaObject::invokeMethod(
            this, [this, hex] { TellCommandLeft(hex, false); }, Qt::QueuedConnection);
        return;
    }
    --m_commandNewsPending;
    m_session.CommandLeft(hex);
}

void TForm1::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm1::ShowInformation(const QString& text) {
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm1::ShowWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm1::ToolButton7Click() {
    LeaveProgram();
    QCoreApplication::quit();
}

void TForm1::closeEvent(QCloseEvent* event) {
    LeaveProgram();
    event->accept();
}

void TForm1::LeaveProgram() {
    if (m_left) return;
    m_left = true;
    // A device left armed would write the next card swiped for nobody.
    try {
        m_session.ExitPressed();
        LetGoOfPort();
    } catch (const FailureError& error) {
        Report(error.failure());
    } catch (const std::exception& error) {
        Report({QStringLiteral("reset the device on"), ComPort1->DevicePath(),
                QString::fromUtf8(error.what())});
    }
    // The cards written are on the counter: their log goes to a file now,
    // or stays in the ledger for the next start.
    static_cast<void>(SettleLedger());
    if (const Outcome saved = SaveLogNow(); !saved.ok()) {
        Report(saved.failure());
        ReportOnStderr(QStringLiteral("the card log stays in %1 and is saved at the next start")
                           .arg(m_ledgerPath));
    }
    ComPort1->Close();
}

// --- The card operations: each handler hands its event to the session ---

void TForm1::OpenTimerTimer() {
    m_session.Tick();
}
void TForm1::ToolButton3Click() {
    m_session.ResetPressed();
}
void TForm1::ToolButton4Click() {
    m_session.StatusPressed();
}
void TForm1::BitBtn1Click() {
    m_session.ReadPressed();
}
void TForm1::BitBtn3Click() {
    m_session.WritePressed();
}
void TForm1::DispatchReply(const QByteArray& chunk) {
    m_session.DispatchReply(chunk);
}

void TForm1::AddCardEntry() {
    // The memos' data as the log takes a written card, recorded in the
    // ledger as the device's success records it.
    QStringList entries;
    for (int track = 1; track <= 2; ++track) {
        if (TrackTicked(track)) entries << texts::LogEntry(track, TrackText(track));
    }
    std::uint64_t card = 0;
    const LedgerSyncHold together(m_ledger.get());
    if (RecordSent(entries, &card).ok()) static_cast<void>(RecordWritten(card));
    LogCard(entries);
}

void TForm1::OnReplyHoldExpired() {
    // Pieces that have arrived but wait in the event queue or on the line
    // are taken in first: a busy moment is not a reply cut short.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (!m_replyHold->isActive() && m_session.Armed() && ComPort1->InputPending()) {
        m_replyHold->start(ProtocolTiming().incompleteReplyPause);
        return;
    }
    m_session.ReplyHoldExpired();
}

// --- The session's panel ---

bool TForm1::TrackTicked(int track) const {
    return TrackOf(track).checkBox->isChecked();
}
QString TForm1::TrackText(int track) const {
    return TrackOf(track).memo->toPlainText();
}
bool TForm1::AutoIncrementTicked(int track) const {
    return TrackOf(track).autoInc->isChecked();
}
bool TForm1::DataFileTicked(int track) const {
    return TrackOf(track).fileBox->isChecked();
}

void TForm1::SetTrackText(int track, const QString& text) {
    TrackOf(track).memo->ShowText(text);
}
void TForm1::ShowWriteHint(const QString& text) {
    SetHint(st1, text);
}
void TForm1::ShowReadHint(const QString& text) {
    SetHint(st2, text);
}
void TForm1::ShowStatus(const QString& text) {
    MainStatusBar->SetPanelText(2, text);
}
void TForm1::ShowWaitCount(const QString& text) {
    l_timer->setText(text);
}

void TForm1::ShowWriteKind(WriteKind kind) {
    static const struct {
        const char* caption;
        QColor colour;
    } kinds[] = {{QT_TR_NOOP("常规写"), QColor(0, 0, 255)},
                 {QT_TR_NOOP("连续写"), QColor(255, 0, 0)},
                 {QT_TR_NOOP("文件写"), QColor(0, 255, 0)}};
    const auto& shown = kinds[static_cast<int>(kind)];
    WriteModePanel->setText(tr(shown.caption));
    QPalette colors = WriteModePanel->palette();
    colors.setColor(QPalette::Window, shown.colour);
    WriteModePanel->setPalette(colors);
}

void TForm1::EnableButtons(bool read, bool write) {
    if (read) BitBtn1->setEnabled(true);
    if (write) BitBtn3->setEnabled(true);
}

void TForm1::ShowDataFile(int track, const QString& path) {
    QLabel* label = TrackOf(track).fileLabel;
    if (path.isEmpty()) {
        label->hide();
        label->setText(tr("文件名"));
        return;
    }
    label->setText(path);
    label->adjustSize();
    label->show();
}

void TForm1::FinishDataFileTrack(int track) {
    // Each box's own reaction runs: the label is reset, the memo emptied.
    TrackOf(track).fileBox->setChecked(false);
    TrackOf(track).checkBox->setChecked(false);
}

void TForm1::ShowStartRecord(int track, int line, bool editable) {
    QLineEdit* field = TrackOf(track).startRecord;
    field->setText(QString::number(line));
    field->setEnabled(editable);
}

void TForm1::Notify(const QString& text, Field focus) {
    ShowMessage(text);
    QWidget* field = nullptr;
    switch (focus) {
        case Field::Track1Memo:
            field = Track2Memo;
            break;
        case Field::Track2Memo:
            field = Track3Memo;
            break;
        case Field::Track1Step:
            field = TK2StepEdit;
            break;
        case Field::Track2Step:
            field = TK3StepEdit;
            break;
        case Field::RunCount:
            field = WriteCountEdit;
            break;
        case Field::None:
            break;
    }
    if (field != nullptr) field->setFocus();
}

void TForm1::Inform(const QString& text) {
    ShowInformation(text);
}

void TForm1::Beep() {
    QApplication::beep();
}

// --- The session's timers ---

bool TForm1::WaitRunning() const {
    return OpenTimer->isActive();
}
void TForm1::StartWait() {
    // A running timer keeps its phase (QTimer::start would restart it).
    if (OpenTimer->isActive()) return;
    OpenTimer->setInterval(ProtocolTiming().tick);
    OpenTimer->start();
}
void TForm1::StopWait() {
    OpenTimer->stop();
}
void TForm1::RestartWait() {
    OpenTimer->stop();
    StartWait();
}
void TForm1::StartHold(std::chrono::milliseconds pause) {
    m_replyHold->start(pause);
}
void TForm1::StopHold() {
    m_replyHold->stop();
}
bool TForm1::HoldRunning() const {
    return m_replyHold->isActive();
}
std::chrono::steady_clock::time_point TForm1::Now() const {
    return std::chrono::steady_clock::now();
}
