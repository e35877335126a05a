#include "app/Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/Application.h"
#include "app/KeyFilter.h"
#include "app/Widgets.h"
#include "device/SerialLink.h"
#include "operations/Timing.h"

using namespace kx518;

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    BuildLayout();

    ComPort1 = new SerialLink(this);
    ComPort1->setObjectName(QStringLiteral("ComPort1Link"));
    OpenTimer = new QTimer(this);
    OpenTimer->setObjectName(QStringLiteral("OpenTimer"));
    OpenTimer->setInterval(ProtocolTiming().tick);
    m_replyHold = new QTimer(this);
    m_replyHold->setSingleShot(true);

    BindTrack(m_track1, 1, TK2CheckBox, Track2Memo, TK2AutoIncCheckBox, TK2StepEdit, tk2filename,
              tk2Sb, tk2disp, &TForm1::tk2openfile, "tk2openfile");
    BindTrack(m_track2, 2, TK3CheckBox, Track3Memo, TK3AutoIncCheckBox, TK3StepEdit, tk3filename,
              tk3Sb, tk3disp, &TForm1::tk3openfile, "tk3openfile");

    ConnectHandlers();
}

TForm1::~TForm1() = default;

void TForm1::BindTrack(Track& track, int number, QCheckBox* checkBox, TrackMemo* memo,
                       QCheckBox* autoInc, QLineEdit* stepEdit, QCheckBox* fileBox,
                       QPushButton* browse, QLabel* fileLabel, QFileDialog* TForm1::*openFile,
                       const char* openFileName) {
    track.number = number;
    track.checkBox = checkBox;
    track.memo = memo;
    track.autoInc = autoInc;
    track.stepEdit = stepEdit;
    track.fileBox = fileBox;
    track.browse = browse;
    track.fileLabel = fileLabel;
    track.openFile = openFile;
    track.openFileName = openFileName;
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
    connect(tk2Sb, &QPushButton::clicked, this, guarded(&TForm1::tk2SbClick));
    connect(tk3Sb, &QPushButton::clicked, this, guarded(&TForm1::tk3SbClick));
    connect(OpenTimer, &QTimer::timeout, this, guarded(&TForm1::OpenTimerTimer));
    // Part of the receive path: its errors are dropped like a chunk's.
    connect(m_replyHold, &QTimer::timeout, this, [this] {
        try {
            OnReplyHoldExpired();
        } catch (...) {
        }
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
        new KeyPressFilter(
            field, [this, handler](QObject* sender, char& key) { (this->*handler)(sender, key); });
    };
    filter(Track2Memo, &TForm1::Track2MemoKeyPress);
    filter(Track3Memo, &TForm1::Track3MemoKeyPress);
    filter(TK2StepEdit, &TForm1::TK2StepEditKeyPress);
    filter(tk2file_step, &TForm1::TK2StepEditKeyPress);
    filter(tk3file_step, &TForm1::TK2StepEditKeyPress);
    filter(TK3StepEdit, &TForm1::TK3StepEditKeyPress);
    filter(WriteCountEdit, &TForm1::WriteCountEditKeyPress);

    // Each arrival is handled as a queued call, not inside the port's own
    // signal: a message box opened by a reply handler runs a nested loop, and
    // the port would not signal the next replies while its signal still runs.
    connect(ComPort1, &SerialLink::ChunkReceived, this, &TForm1::ComPort1Trigger,
            Qt::QueuedConnection);
    connect(ComPort1, &SerialLink::LineLost, this, &TForm1::OnLineLost);
}

void TForm1::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm1::ShowInformation(const QString& text) {
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm1::ToolButton7Click() {
    ComPort1->Close();
    QCoreApplication::quit();
}

void TForm1::closeEvent(QCloseEvent* event) {
    ComPort1->Close();
    event->accept();
}
