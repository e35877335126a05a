// The real main window against a model of the device, over random sequences
// of operator actions and line events: presses of 读卡, 写卡, 复位 and 取状态,
// typing into the memos and the step, count and start record fields as an
// operator does, browses of data files that change between steps, 端口关闭
// and 端口打开, ticks of the wait timer, swipes, replies whole, split or late,
// noise, and swipes while one of the window's boxes is open. The device is
// the card model's reference device behind a real pseudo-terminal; the
// window's timers are fired by the test, one tick or hold at a time.
//
// After every step the test checks what must always hold:
//  (a) the cards the device wrote are the cards in the log;
//  (b) no write frame goes out unless a press, a success within the run or a
//      failed reply of a live write asked for it;
//  (c) once an operation ended, the window has nothing armed, no timer runs,
//      nothing is sent unasked, and the device itself is left armed with
//      nothing (a port let go of with the device armed leaves a card for
//      nobody);
//  (d) a write frame carries what the memos show, no byte below 0x20 inside
//      a track's data, and from a data file only its records;
//  (e) each field shows what the operator typed or what the session holds:
//      memos, step and count fields, the start record field (the line of
//      the record the memo shows), the hint after a data-file run (the cards
//      written from that file since its browse);
//  (f) a stepped number or record the device wrote is not sent again (but
//      for the same frame racing its success) and never written twice.
// A failure names the seed, the step and the events so far, one per line,
// and a shortened sequence that fails the same way.
//
// What the checks found in the window as it was when this test came (each
// story below keeps its sequence; the seeds of the random run found the
// first three on their own):
//  - a start record field that kept one character, so a run stopped after
//    line 12 showed "1" and went on at line 1 (e-start);
//  - 端口关闭 and 端口打开 letting go of an armed device (c-device-close,
//    c-device-reopen; later a card nobody logs: a-log, f-step, f-twice,
//    e-hint);
//  - a refused 写卡 whose box opened before the device was reset, so a card
//    swiped meanwhile was written and never logged (a-log-box);
//  - a late success after a new browse counted against the new file
//    (e-hint);
//  - noise taken for the start of a read reply, its control bytes written
//    back to a card (d-control);
//  - a failed card sent again as it was, not as the memos show it after the
//    operator put them right (d-resend).
// KX_WINDOW_MODEL_IGNORE=c-device,a-log,e-start,e-hint,d-control,d-resend,f-
// looks past all of them.
//
// Environment: KX_WINDOW_MODEL_SEEDS (a count, or a comma list of seeds),
// KX_WINDOW_MODEL_STEPS (steps per seed), KX_WINDOW_MODEL_IGNORE (comma list
// of violation tag prefixes to pass over, to look past a known fault),
// KX_WINDOW_MODEL_SHRINK (replays spent on shortening a failure).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "device/Cp936.h"
#include "device/Timing.h"
#include "operations/CardTexts.h"
#include "session/DeviceModel.h"
#include "session/SeededRng.h"
#include "settings/SettingsFile.h"
#include "support/ModalBoxes.h"
#include "window/PtyDevice.h"

namespace {

using kx518::FromCp936;
using kx518::ToCp936;
using kx518::model::DeviceModel;
using kx518::model::Fate;
using kx518::model::ParsedFrame;
using kx518::model::ParseFrame;
using kx518::model::WrittenCard;
using kx518test::ModalBoxes;
using kx518test::PtyDevice;

using kx518test::Rng;

// ---------------------------------------------------------------------------
// Events.

enum class Kind {
    Write,
    Read,
    Reset,
    Status,
    Ticks,
    WaitOut,
    Hold,
    Swipe,
    Card,
    Whole,
    Piece,
    Gap,
    Garbage,
    Flood,
    Close,
    Reopen,
    FileChange,
    Browse,
    TypeMemo,
    TypeStep,
    TypeCount,
};

struct TrackSetup {
    bool ticked = false;
    QString text;
    bool autoIncrement = false;
    int step = 1;
    bool dataFile = false;
    QByteArray file;
};

struct WriteSetup {
    bool asItStands = false;
    QString kind;
    TrackSetup track[2];
    int runCount = 1;
};

struct Event {
    Kind kind = Kind::Status;
    int n = 0;              // a count, a track or a read mode
    bool flag = false;      // Swipe: the head fails; Browse: the file is rewritten
    bool boxSwipe = false;  // a card is swiped while a box of this step is open
    int line = 0;           // Browse: the start record typed first (0: none)
    QString text;           // typed text
    QByteArray bytes;       // Garbage: the bytes; Browse: the new file
    WriteSetup write;
};

QString Printable(const QByteArray& bytes) {
    QString out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '\\')
            out += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    return out;
}

std::string Describe(const Event& e) {
    QString s;
    switch (e.kind) {
        case Kind::Write:
            if (e.write.asItStands) {
                s = QStringLiteral("press 写卡 (panel as it stands)");
                break;
            }
            s = QStringLiteral("set up and press 写卡, %1:").arg(e.write.kind);
            for (int t = 0; t < 2; ++t) {
                const TrackSetup& track = e.write.track[t];
                if (!track.ticked) continue;
                s += QStringLiteral(" [track %1").arg(t + 1);
                if (track.dataFile)
                    s += QStringLiteral(" file \"%1\"").arg(Printable(track.file));
                else
                    s += QStringLiteral(" \"%1\"").arg(track.text);
                if (track.autoIncrement) s += QStringLiteral(" step %1").arg(track.step);
                s += QLatin1Char(']');
            }
            if (e.write.kind == QLatin1String("consecutive"))
                s += QStringLiteral(" run of %1").arg(e.write.runCount);
            break;
        case Kind::Read:
            s = QStringLiteral("press 读卡, tracks %1")
                    .arg(e.n == 3 ? QStringLiteral("1+2") : QString::number(e.n));
            break;
        case Kind::Reset:
            s = QStringLiteral("press 复位");
            break;
        case Kind::Status:
            s = QStringLiteral("press 取状态");
            break;
        case Kind::Ticks:
            s = QStringLiteral("%1 tick(s) of the wait timer").arg(e.n);
            break;
        case Kind::WaitOut:
            s = QStringLiteral("ticks until the wait runs out");
            break;
        case Kind::Hold:
            s = QStringLiteral("the answers on the line arrive, then the hold runs out");
            break;
        case Kind::Swipe:
            s = e.flag ? QStringLiteral("swipe (the head fails the card)")
                       : QStringLiteral("swipe");
            break;
        case Kind::Card:
            s = QStringLiteral("swipe, and the answers arrive whole");
            break;
        case Kind::Whole:
            s = QStringLiteral("the next answer arrives whole");
            break;
        case Kind::Piece:
            s = QStringLiteral("%1 byte(s) of the answers arrive").arg(e.n);
            break;
        case Kind::Gap:
            s = QStringLiteral("%1 byte(s) of an answer, then the hold runs out").arg(e.n);
            break;
        case Kind::Garbage:
            s = QStringLiteral("noise %1 arrives").arg(QString::fromLatin1(e.bytes.toHex(' ')));
            break;
        case Kind::Flood:
            s = QStringLiteral("a flood of %1 noise bytes arrives").arg(e.n);
            break;
        case Kind::Close:
            s = QStringLiteral("press 端口关闭");
            break;
        case Kind::Reopen:
            s = QStringLiteral("press 端口打开");
            break;
        case Kind::FileChange:
            s = QStringLiteral("the data file of track %1 changes on disk").arg(e.n);
            break;
        case Kind::Browse:
            s = QStringLiteral("track %1:").arg(e.n);
            if (e.flag) s += QStringLiteral(" the file becomes \"%1\",").arg(Printable(e.bytes));
            if (e.line > 0) s += QStringLiteral(" type start record %1,").arg(e.line);
            s += QStringLiteral(" browse the same file");
            break;
        case Kind::TypeMemo:
            s = QStringLiteral("type \"%1\" into the memo of track %2").arg(e.text).arg(e.n);
            break;
        case Kind::TypeStep:
            s = QStringLiteral("type \"%1\" into the step of track %2").arg(e.text).arg(e.n);
            break;
        case Kind::TypeCount:
            s = QStringLiteral("type \"%1\" into the run count").arg(e.text);
            break;
    }
    if (e.boxSwipe) s += QStringLiteral(" (should a box open, a card is swiped meanwhile)");
    return s.toStdString();
}

// ---------------------------------------------------------------------------
// Helpers of the model.

bool HasTrailingDigits(const QString& text) {
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && trimmed.back().isDigit();
}

struct Record {
    int line;
    QByteArray bytes;
};

// A data file's records: a leading byte order mark is no data; lines end at
// LF, CR LF or a lone CR; a record is its line trimmed of bytes 0..32; blank
// lines are no cards.
std::vector<Record> RecordsOf(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    std::vector<Record> records;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        while (!line.isEmpty() && static_cast<unsigned char>(line.front()) <= 0x20)
            line.remove(0, 1);
        while (!line.isEmpty() && static_cast<unsigned char>(line.back()) <= 0x20) line.chop(1);
        if (!line.isEmpty()) records.push_back({i + 1, line});
    }
    return records;
}

bool HasControlByte(const QByteArray& bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

QStringList EntriesOf(const WrittenCard& card) {
    QStringList entries;
    if (!card.track1.isEmpty()) entries << kx518::texts::LogEntry(1, FromCp936(card.track1));
    if (card.track2) entries << kx518::texts::LogEntry(2, FromCp936(*card.track2));
    return entries;
}

// Fates this model gives; the device model may know more.
const char* FateName(Fate fate) {
    if (fate == Fate::InFlight) return "reply on its way";
    if (fate == Fate::Delivered) return "reply delivered";
    if (fate == Fate::Optional) return "reply overtaken by the operator";
    if (fate == Fate::Lost) return "reply lost with the port";
    return "another fate";
}

QStringList LogLines(const QPlainTextEdit* log) {
    const QString text = log->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

struct Violation {
    std::string tag;
    std::string text;
};

// ---------------------------------------------------------------------------
// The world: the window on its pty, the device model, and what the model
// expects of the operation in progress.

class World {
  public:
    explicit World(std::vector<std::string> ignore) : m_ignore(std::move(ignore)) {
        m_savedTiming = kx518::ProtocolTiming();
        kx518::Timing& timing = kx518::ProtocolTiming();
        timing.drainPoll = std::chrono::milliseconds(1);
        timing.drainSettle = std::chrono::milliseconds(1);
        timing.reopenPause = std::chrono::milliseconds(1);
        // The test fires the wait timer and the hold itself, and the late
        // window stays open until an operator's action closes it.
        timing.tick = std::chrono::hours(1);
        timing.incompleteReplyPause = std::chrono::hours(1);
        timing.lateSuccessWindow = std::chrono::hours(24);

        kx518::OverrideSettingsFilePathForTesting(m_dir.filePath(QStringLiteral("DuvivOzu.ini")));
        QFile settings(m_dir.filePath(QStringLiteral("DuvivOzu.ini")));
        if (settings.open(QIODevice::WriteOnly)) {
            settings.write("[Settings]\r\ncomname=COM1\r\nlogdir=" + m_dir.path().toUtf8() +
                           "\r\n[Ports]\r\nCOM1=" + m_pty.path().toUtf8() + "\r\n");
        }
        settings.close();
        m_boxes = std::make_unique<ModalBoxes>();
        m_boxes->setWhileOpen([this](QMessageBox*) { WhileBoxOpen(); });
        m_form = std::make_unique<TForm1>();
        QObject::connect(
            m_form->ComPort1, &kx518::SerialLink::ChunkReceived, m_form.get(),
            [this](const QByteArray& bytes) { m_handledBytes += bytes.size(); },
            Qt::QueuedConnection);
        m_form->show();
        m_ready = m_pty.ok() && QTest::qWaitForWindowExposed(m_form.get());
        if (m_ready) {
            Click(m_form->ToolButton5);
            Drain();
            m_ready = m_form->ComPort1->IsOpen();
        }
    }

    ~World() {
        m_boxes->setWhileOpen({});
        m_form.reset();
        m_boxes.reset();
        kx518::OverrideSettingsFilePathForTesting(QString());
        kx518::ProtocolTiming() = m_savedTiming;
    }

    bool ready() const { return m_ready; }

    std::optional<Violation> Apply(const Event& e) {
        m_found.clear();
        m_sentNow.clear();
        m_liveAtStart = m_live;
        m_press = false;
        m_framesAllowed = 0;
        m_successNow = false;
        m_event = &e;
        m_boxSwiped = false;
        m_boxCardNow = false;
        m_lateReset = false;
        const qsizetype boxesBefore = m_boxes->texts().size();
        bool fileBoxBefore[2];
        for (int t = 1; t <= 2; ++t) {
            fileBoxBefore[t - 1] = FileBox(t)->isChecked();
            m_operatorUnticked[t - 1] = false;
        }
        bool timedOut = false;

        switch (e.kind) {
            case Kind::Write:
                PressWrite(e.write);
                break;
            case Kind::Read:
                PressRead(e.n);
                break;
            case Kind::Reset:
                m_press = true;
                if (Open()) Overtaken();
                Click(m_form->ToolButton3);
                Drain();
                if (m_live) End("reset", "复位");
                break;
            case Kind::Status:
                m_press = true;
                Click(m_form->ToolButton4);
                Drain();
                break;
            case Kind::Ticks:
                for (int i = 0; i < e.n; ++i) timedOut |= TickOnce();
                break;
            case Kind::WaitOut:
                for (int i = 0; i < 25 && m_form->OpenTimer->isActive() &&
                                m_form->l_timer->text() != QLatin1String("20");
                     ++i)
                    timedOut |= TickOnce();
                timedOut |= TickOnce();
                break;
            // The window judges on quiet only once what the device sent has
            // been taken in (it looks for pending input first); bytes a slow
            // adapter holds back are the Gap below.
            case Kind::Hold:
                for (int i = 0; i < 4 && Open() && m_device.FrontRemaining() > 0; ++i)
                    DeliverAnswer(m_device.FrontRemaining());
                HoldOnce();
                break;
            case Kind::Swipe:
                Swipe(e.flag);
                break;
            case Kind::Card:
                Swipe(false);
                for (int i = 0; i < 4 && !m_device.queue.empty(); ++i)
                    DeliverAnswer(m_device.FrontRemaining());
                break;
            case Kind::Whole:
                DeliverAnswer(m_device.FrontRemaining());
                break;
            case Kind::Piece:
                DeliverAnswer(e.n);
                break;
            case Kind::Gap:
                if (m_device.FrontRemaining() > 1) {
                    DeliverAnswer(std::min(e.n, m_device.FrontRemaining() - 1));
                    HoldOnce();
                }
                break;
            // Noise comes between the device's answers, never inside one.
            case Kind::Garbage:
                FinishAnswerUnderWay();
                DeliverRaw(e.bytes);
                break;
            case Kind::Flood: {
                FinishAnswerUnderWay();
                QByteArray flood;
                for (int i = 0; i < e.n; ++i) flood += static_cast<char>(0x20 + i % 0x40);
                DeliverRaw(flood);
                break;
            }
            case Kind::Close:
                if (Open()) {
                    m_press = true;
                    LetGoOfLine();
                    Click(m_form->ToolButton6);
                    Drain();
                    End("close", "端口关闭");
                }
                break;
            case Kind::Reopen: {
                m_press = true;
                const bool wasOpen = Open();
                if (wasOpen) {
                    Drain();
                    LetGoOfLine();
                }
                Click(m_form->ToolButton5);
                Drain();
                if (wasOpen) End("reopen", "端口打开 on an open port");
                break;
            }
            case Kind::FileChange:
                ChangeFile(e.n);
                break;
            case Kind::Browse:
                Browse(e);
                break;
            case Kind::TypeMemo:
                TypeMemo(e.n, e.text);
                break;
            case Kind::TypeStep:
                TypeField(StepEdit(e.n), e.text);
                break;
            case Kind::TypeCount:
                TypeField(m_form->WriteCountEdit, e.text);
                // A run may take a count typed while it runs: it may go on
                // that far.
                if (m_live && m_op.write) m_op.count = std::max(m_op.count, e.text.toInt());
                break;
        }
        Drain();

        // How the operation went on, as far as the window showed it.
        const QStringList boxNames = m_boxes->boxNames();
        for (qsizetype i = boxesBefore; i < boxNames.size(); ++i) {
            if (boxNames[i] == QLatin1String("ErrorBox"))
                Report("x-error",
                       QStringLiteral("the error box says \"%1\"").arg(m_boxes->texts().value(i)));
        }
        // A box ends what runs, but the box of a browse only speaks of the file.
        if (!m_press && m_live && e.kind != Kind::Browse && m_boxes->texts().size() > boxesBefore)
            End("notice", "a box");
        if (m_live && timedOut) End("timeout", "the wait ran out");
        if (m_live && m_op.write && m_successNow) {
            const bool frameSent =
                std::any_of(m_sentNow.begin(), m_sentNow.end(),
                            [](const QString& c) { return c.startsWith(QLatin1String("1B74")); });
            if (m_op.written >= m_op.count || !frameSent) End("card", "the last card of the write");
        }
        CheckAfterStep(fileBoxBefore);
        m_event = nullptr;
        if (m_found.empty()) return std::nullopt;
        return m_found.front();
    }

  private:
    struct Op {
        int id = 0;
        bool write = false;
        int count = 0;
        int written = 0;
        bool fileTrack[2] = {false, false};
    };
    struct FileState {
        QString path;
        std::vector<Record> records;  // as the last browse found them
        bool utf8 = false;
        int browse = 0;  // counts the browses of this track
    };
    // What the frame the device holds was made of.
    struct FrameMeta {
        bool file[2] = {false, false};
        int browse[2] = {0, 0};
    };

    // --- Reports and ends ---

    void Report(const std::string& tag, const QString& text) {
        for (const std::string& prefix : m_ignore) {
            if (!prefix.empty() && tag.compare(0, prefix.size(), prefix) == 0) return;
        }
        m_found.push_back(Violation{tag, text.toStdString()});
    }

    void End(const char* key, const char* text) {
        m_live = false;
        m_endKey = key;
        m_endText = text;
    }

    // --- The window's controls ---

    bool Open() const { return m_form->ComPort1->IsOpen(); }
    QCheckBox* TrackBox(int t) const { return t == 1 ? m_form->TK2CheckBox : m_form->TK3CheckBox; }
    QCheckBox* AutoBox(int t) const {
        return t == 1 ? m_form->TK2AutoIncCheckBox : m_form->TK3AutoIncCheckBox;
    }
    QCheckBox* FileBox(int t) const { return t == 1 ? m_form->tk2filename : m_form->tk3filename; }
    QLineEdit* StepEdit(int t) const { return t == 1 ? m_form->TK2StepEdit : m_form->TK3StepEdit; }
    QLineEdit* StartEdit(int t) const {
        return t == 1 ? m_form->tk2file_step : m_form->tk3file_step;
    }
    QPushButton* BrowseButton(int t) const { return t == 1 ? m_form->tk2Sb : m_form->tk3Sb; }
    QLabel* FileLabel(int t) const { return t == 1 ? m_form->tk2disp : m_form->tk3disp; }
    int LastRecordLine(int t) const {
        QFile in(m_files[t - 1].path);
        if (!in.open(QIODevice::ReadOnly)) return 0;
        const std::vector<Record> records = RecordsOf(in.readAll());
        return records.empty() ? 0 : records.back().line;
    }
    QPlainTextEdit* Memo(int t) const {
        return t == 1 ? static_cast<QPlainTextEdit*>(m_form->Track2Memo)
                      : static_cast<QPlainTextEdit*>(m_form->Track3Memo);
    }
    // The window's own timers besides the wait: the hold for the rest of a
    // reply runs for the (test's) hour.
    static constexpr int kHoldAtLeastMs = 60000;
    QTimer* RunningHold() const {
        for (QTimer* timer : m_form->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (timer != m_form->OpenTimer && timer->isSingleShot() && timer->isActive() &&
                timer->interval() >= kHoldAtLeastMs)
                return timer;
        }
        return nullptr;
    }
    // Commands wait in the window's queue until the line is free.
    bool LineBusy() const { return !m_form->Commands()->Idle(); }

    static void Click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    }
    void SetTicked(QCheckBox* box, bool ticked) {
        if (box->isChecked() == ticked) return;
        if (!ticked && (box == FileBox(1) || box == TrackBox(1))) m_operatorUnticked[0] = true;
        if (!ticked && (box == FileBox(2) || box == TrackBox(2))) m_operatorUnticked[1] = true;
        if (box->isEnabled()) Click(box);
        Drain();
    }

    // Typing as the operator does: the field's text is selected and typed over.
    void TypeField(QLineEdit* edit, const QString& text, const char* tag = "e-field") {
        if (!edit->isEnabled()) return;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        Drain();
        if (edit->text() != text)
            Report(tag, QStringLiteral("%1 shows \"%2\" after \"%3\" was typed")
                            .arg(edit->objectName(), edit->text(), text));
    }
    void TypeMemo(int t, const QString& text) {
        QPlainTextEdit* memo = Memo(t);
        if (!memo->isEnabled()) return;
        memo->setFocus();
        memo->selectAll();
        QTest::keyClicks(memo, text);
        Drain();
        ++m_epoch[t - 1];
        if (memo->toPlainText() != text)
            Report("e-field", QStringLiteral("the memo of track %1 shows \"%2\" after \"%3\" was "
                                             "typed")
                                  .arg(t)
                                  .arg(memo->toPlainText(), text));
    }

    // --- Presses ---

    void WriteFile(int t, const QByteArray& bytes) {
        FileState& file = m_files[t - 1];
        if (file.path.isEmpty())
            file.path = m_dir.filePath(QStringLiteral("cards%1-%2.txt").arg(++m_fileSerial).arg(t));
        QFile out(file.path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            Report("setup", QStringLiteral("cannot write %1").arg(file.path));
            return;
        }
        out.write(bytes);
    }

    // Chooses the track's file in the browse dialog; checks that the memo
    // shows the record the browse should start at.
    void BrowseFile(int t) {
        FileState& file = m_files[t - 1];
        QFile in(file.path);
        QByteArray bytes;
        if (in.open(QIODevice::ReadOnly)) bytes = in.readAll();
        const bool sameFile = file.path == m_lastChosen[t - 1];
        bool ok = false;
        const int asked = StartEdit(t)->text().toInt(&ok);
        const int from = sameFile && ok && asked > 1 ? asked : 1;
        file.records = RecordsOf(bytes);
        file.utf8 = bytes.startsWith("\xEF\xBB\xBF");
        ++file.browse;
        ++m_epoch[t - 1];
        m_boxes->answerNextFileDialog(file.path);
        Click(BrowseButton(t));
        Drain();
        m_lastChosen[t - 1] = file.path;
        const auto first = std::find_if(file.records.begin(), file.records.end(),
                                        [&](const Record& r) { return r.line >= from; });
        if (first == file.records.end() || HasControlByte(first->bytes)) return;
        const QString shown = Shows(file, first->bytes);
        if (Memo(t)->toPlainText() != shown)
            Report("e-browse",
                   QStringLiteral("a browse of %1 (start record %2) shows \"%3\", not line %4 "
                                  "\"%5\"")
                       .arg(sameFile ? QStringLiteral("the same file")
                                     : QStringLiteral("another file"))
                       .arg(from)
                       .arg(Memo(t)->toPlainText())
                       .arg(first->line)
                       .arg(shown));
    }

    static QString Shows(const FileState& file, const QByteArray& record) {
        return file.utf8 ? QString::fromUtf8(record) : FromCp936(record);
    }

    void SetUpTrack(int t, const TrackSetup& setup) {
        // The panel is set up for the next press, which comes at once: no
        // card is swiped meanwhile.
        m_inSetup = true;
        SetUpTrackControls(t, setup);
        m_inSetup = false;
    }
    void SetUpTrackControls(int t, const TrackSetup& setup) {
        if (!setup.ticked) {
            SetTicked(TrackBox(t), false);
            return;
        }
        SetTicked(TrackBox(t), true);
        if (setup.dataFile) {
            SetTicked(FileBox(t), true);
            m_files[t - 1].path.clear();
            WriteFile(t, setup.file);
            BrowseFile(t);
            return;
        }
        SetTicked(FileBox(t), false);
        SetTicked(AutoBox(t), setup.autoIncrement);
        if (setup.autoIncrement) TypeField(StepEdit(t), QString::number(setup.step));
        TypeMemo(t, setup.text);
    }

    int CountForPanel() const {
        std::set<int> lines;
        bool anyFile = false;
        for (int t = 1; t <= 2; ++t) {
            if (!TrackBox(t)->isChecked() || !FileBox(t)->isChecked()) continue;
            anyFile = true;
            for (const Record& record : m_files[t - 1].records) lines.insert(record.line);
        }
        if (anyFile) return static_cast<int>(lines.size());
        for (int t = 1; t <= 2; ++t) {
            if (TrackBox(t)->isChecked() && AutoBox(t)->isChecked())
                return m_form->WriteCountEdit->text().toInt();
        }
        return 1;
    }

    void PressWrite(const WriteSetup& setup) {
        m_press = true;
        if (!Open()) {
            Click(m_form->BitBtn3);
            Drain();
            return;
        }
        if (!setup.asItStands) {
            for (int t = 1; t <= 2; ++t) SetUpTrack(t, setup.track[t - 1]);
            if (setup.kind == QLatin1String("consecutive"))
                TypeField(m_form->WriteCountEdit, QString::number(setup.runCount));
        }
        Overtaken();
        const qsizetype boxesBefore = m_boxes->texts().size();
        m_framesAllowed = 1;
        m_pendingOp = Op{++m_opSerial, true, CountForPanel(), 0, {false, false}};
        for (int t = 1; t <= 2; ++t)
            m_pendingOp.fileTrack[t - 1] = TrackBox(t)->isChecked() && FileBox(t)->isChecked();
        const qsizetype sentBefore = m_sentNow.size();
        Click(m_form->BitBtn3);
        Drain();
        const bool frameSent =
            std::any_of(m_sentNow.begin() + sentBefore, m_sentNow.end(),
                        [](const QString& c) { return c.startsWith(QLatin1String("1B74")); });
        if (frameSent) {
            m_op = m_pendingOp;
            m_live = true;
        } else if (m_boxes->texts().size() > boxesBefore) {
            End("notice", "a refused 写卡");
        } else {
            End("press", "a 写卡 that sent nothing");
        }
    }

    void PressRead(int mode) {
        m_press = true;
        if (!Open()) {
            Click(m_form->BitBtn1);
            Drain();
            return;
        }
        SetTicked(TrackBox(1), (mode & 1) != 0);
        SetTicked(TrackBox(2), (mode & 2) != 0);
        Overtaken();
        ++m_epoch[0];
        ++m_epoch[1];
        m_pendingOp = Op{++m_opSerial, false, 0, 0, {false, false}};
        const qsizetype sentBefore = m_sentNow.size();
        Click(m_form->BitBtn1);
        Drain();
        if (m_sentNow.size() > sentBefore) {
            m_op = m_pendingOp;
            m_live = true;
        } else {
            End("press", "a 读卡 that sent nothing");
        }
    }

    void Browse(const Event& e) {
        const int t = e.n;
        if (!Open() || !FileBox(t)->isChecked() || !BrowseButton(t)->isEnabled()) return;
        if (m_files[t - 1].path.isEmpty() || e.flag) WriteFile(t, e.bytes);
        if (!m_live) SettleInFlight(Fate::Optional);  // a late success may be let go
        // A line the file has: the field takes any of them.
        if (e.line > 0 && e.line <= LastRecordLine(t))
            TypeField(StartEdit(t), QString::number(e.line), "e-start");
        BrowseFile(t);
        if (m_liveAtStart && m_op.write && m_op.fileTrack[t - 1])
            End("browse", "a browse of the running file's track");
    }

    void ChangeFile(int t) {
        const FileState& file = m_files[t - 1];
        if (file.path.isEmpty()) return;
        QFile out(file.path);
        if (out.open(QIODevice::Append)) out.write("Z9\n");
    }

    // --- Timers, fired as they would fire ---

    bool TickOnce() {
        if (!m_form->OpenTimer->isActive()) return false;
        const qsizetype before = m_sentNow.size();
        if (!QMetaObject::invokeMethod(m_form->OpenTimer, "timeout", Qt::DirectConnection))
            Report("x-timer", QStringLiteral("the wait timer could not be fired"));
        Drain();
        for (qsizetype i = before; i < m_sentNow.size(); ++i) {
            if (m_sentNow[i] == QLatin1String("1B30")) return true;
        }
        return false;
    }

    void HoldOnce() {
        QTimer* hold = RunningHold();
        if (hold == nullptr) return;
        m_framesAllowed = m_live && m_op.write ? 1 : 0;
        hold->stop();
        if (!QMetaObject::invokeMethod(hold, "timeout", Qt::DirectConnection))
            Report("x-timer", QStringLiteral("the hold could not be fired"));
        Drain();
    }

    // --- The device and the line ---

    // The operator moved on: answers still on the line owe no log entry.
    void Overtaken() {
        SettleInFlight(Fate::Optional);
        m_device.queue.clear();
    }
    void SettleInFlight(Fate fate) {
        for (const auto& answer : m_device.queue) {
            if (answer.card >= 0) m_optional.insert(answer.card);
        }
        m_device.SettleInFlight(fate);
    }
    // The port closes: what the device had to say is lost; what it has armed
    // stays armed, as on a real device.
    void LetGoOfLine() {
        m_device.SettleInFlight(Fate::Lost);
        m_device.queue.clear();
    }

    void Swipe(bool fail) {
        const std::size_t before = m_device.journal.size();
        const int n = ++m_swipes;
        m_device.Swipe(fail, "R" + QByteArray::number(n), QByteArray::number(n * 7 + 3));
        if (m_device.journal.size() == before) return;
        m_meta.push_back(m_pendingMeta);
        const WrittenCard& card = m_device.journal.back();
        for (int t = 1; t <= 2; ++t) {
            if (!card.stepping[t - 1]) continue;
            const QByteArray value = t == 1 ? card.track1 : card.track2.value_or(QByteArray());
            for (std::size_t i = 0; i + 1 < m_device.journal.size(); ++i) {
                const WrittenCard& earlier = m_device.journal[i];
                const QByteArray was =
                    t == 1 ? earlier.track1 : earlier.track2.value_or(QByteArray());
                if (earlier.stepping[t - 1] && earlier.epoch[t - 1] == card.epoch[t - 1] &&
                    was == value &&
                    (earlier.fate == Fate::Delivered || earlier.fate == Fate::InFlight)) {
                    Report("f-twice",
                           QStringLiteral("track %1 \"%2\" was written onto a second card")
                               .arg(t)
                               .arg(Printable(value)));
                    break;
                }
            }
        }
        const int count = card.op == m_op.id ? m_op.count : 1;
        const auto written = std::count_if(m_device.journal.begin(), m_device.journal.end(),
                                           [&](const WrittenCard& c) { return c.op == card.op; });
        if (written > count)
            Report("b-count", QStringLiteral("the device wrote card %1 of a write of %2 card(s)")
                                  .arg(written)
                                  .arg(count));
    }

    void FinishAnswerUnderWay() {
        if (!m_device.queue.empty() && m_device.queue.front().delivered > 0)
            DeliverAnswer(m_device.FrontRemaining());
    }

    void DeliverAnswer(int count) {
        if (!Open() || count <= 0) return;
        std::vector<int> completed;
        const QByteArray bytes = m_device.Deliver(count, &completed);
        if (bytes.isEmpty()) return;
        for (const int index : completed) {
            // An answer the operator overtook stays owed nothing.
            if (m_optional.count(index) != 0)
                m_device.journal[static_cast<std::size_t>(index)].fate = Fate::Optional;
        }
        // The late success of the write that ended may reset the device: the
        // frame it sent again may still be armed there.
        for (const int index : completed) {
            if (!m_live && m_op.write &&
                m_device.journal[static_cast<std::size_t>(index)].op == m_op.id)
                m_lateReset = true;
        }
        if (m_live && m_op.write) {
            for (const int index : completed) {
                if (m_device.journal[static_cast<std::size_t>(index)].op != m_op.id) continue;
                ++m_op.written;
                m_successNow = true;
            }
            m_framesAllowed = std::max(m_framesAllowed, m_op.written < m_op.count ? 1 : 0);
        }
        SendToWindow(bytes);
    }

    void DeliverRaw(const QByteArray& bytes) {
        if (!Open()) return;
        m_framesAllowed = m_live && m_op.write ? 1 : 0;
        SendToWindow(bytes);
    }

    void SendToWindow(const QByteArray& bytes) {
        const qint64 expected = m_handledBytes + bytes.size();
        if (!m_pty.Send(bytes)) {
            Report("x-line", QStringLiteral("the pty took no more bytes"));
            return;
        }
        if (!QTest::qWaitFor([&] { return m_handledBytes >= expected; }, 10000))
            Report("x-line", QStringLiteral("the window took %1 of %2 bytes")
                                 .arg(m_handledBytes - (expected - bytes.size()))
                                 .arg(bytes.size()));
        Drain();
    }

    // While a box of the window is open, events go on behind it: what was
    // sent before the box is taken, and the operator may swipe a card.
    void WhileBoxOpen() {
        Drain();
        if (m_event == nullptr || !m_event->boxSwipe || m_boxSwiped || m_inSetup || !Open()) return;
        m_boxSwiped = true;
        const int allowed = m_framesAllowed;
        const std::size_t before = m_device.journal.size();
        Swipe(false);
        m_boxCardNow = m_device.journal.size() > before;
        for (int i = 0; i < 4 && !m_device.queue.empty(); ++i)
            DeliverAnswer(m_device.FrontRemaining());
        m_framesAllowed = std::max(allowed, m_framesAllowed);
    }

    // --- What the window sends ---

    // Takes what the window sent, once the commands it paces have left.
    void Drain() {
        if (LineBusy() && !QTest::qWaitFor([this] { return !LineBusy(); }, 10000))
            Report("x-line", QStringLiteral("the window's line stays busy"));
        m_pty.Take();
        QByteArray hex;
        while (m_pty.NextCommand(&hex)) OnSend(QString::fromLatin1(hex));
    }

    void OnSend(const QString& command) {
        m_sentNow << command;
        const bool lateReset = m_lateReset && command == QLatin1String("1B30");
        if (!m_press && !m_liveAtStart && !lateReset)
            Report("c-send-" + m_endKey,
                   QStringLiteral("sent %1 though nothing was armed (the last operation ended "
                                  "with %2)")
                       .arg(command, QString::fromUtf8(m_endText.c_str())));
        bool stepping[2] = {false, false};
        FrameMeta meta;
        if (command.startsWith(QLatin1String("1B74"))) CheckFrame(command, stepping, &meta);
        const int op = m_press ? m_pendingOp.id : m_op.id;
        const int epoch[2] = {m_epoch[0], m_epoch[1]};
        const QByteArray hex = command.toLatin1();
        if (hex.startsWith("1B74") && ParseFrame(QByteArray::fromHex(hex)).valid)
            m_pendingMeta = meta;
        m_device.Take(hex, op, epoch, stepping);
    }

    void CheckFrame(const QString& command, bool stepping[2], FrameMeta* meta) {
        if (m_framesAllowed <= 0) {
            Report("b-frame",
                   QStringLiteral("write frame %1 went out though no press, success or failure "
                                  "of a live write asked for it")
                       .arg(command));
        } else {
            --m_framesAllowed;
        }

        QByteArray data[2];
        QByteArray expected = "1B74";
        for (int t = 1; t <= 2; ++t) {
            if (!TrackBox(t)->isChecked()) {
                if (t == 1) expected += "1D";
                continue;
            }
            data[t - 1] = ToCp936(Memo(t)->toPlainText());
            expected += data[t - 1].toHex().toUpper() + "1D";
        }
        expected += "1B5C";
        // A frame sent again after a failed card is built again too: the
        // operator may have put the memo right meanwhile.
        const bool sentAgain = command == m_lastFrame;
        if (command.toLatin1() != expected)
            Report(sentAgain ? "d-resend" : "d-frame",
                   QStringLiteral("frame %1 is not what the memos show (%2)")
                       .arg(command, QString::fromLatin1(expected)));
        m_lastFrame = command;
        for (int t = 1; t <= 2; ++t) {
            if (TrackBox(t)->isChecked() && HasControlByte(data[t - 1]))
                Report("d-control",
                       QStringLiteral("track %1 data \"%2\" with a control byte went into frame %3")
                           .arg(t)
                           .arg(Printable(data[t - 1]), command));
        }

        // Data-file tracks carry records of their files, both from one line.
        int line[2] = {0, 0};
        for (int t = 1; t <= 2; ++t) {
            if (!TrackBox(t)->isChecked() || !FileBox(t)->isChecked()) continue;
            const FileState& file = m_files[t - 1];
            stepping[t - 1] = true;
            meta->file[t - 1] = true;
            meta->browse[t - 1] = file.browse;
            for (const Record& record : file.records) {
                if (ToCp936(Shows(file, record.bytes)) == data[t - 1]) line[t - 1] = record.line;
            }
            if (line[t - 1] == 0)
                Report("d-record",
                       QStringLiteral("track %1 sends \"%2\", no record of its data file")
                           .arg(t)
                           .arg(Printable(data[t - 1])));
        }
        if (line[0] != 0 && line[1] != 0 && line[0] != line[1])
            Report("d-pair",
                   QStringLiteral("one card pairs line %1 of file 1 with line %2 of file 2")
                       .arg(line[0])
                       .arg(line[1]));

        // A stepped number or record that the device wrote is not sent again.
        const ParsedFrame parsed = ParseFrame(QByteArray::fromHex(command.toLatin1()));
        for (int t = 1; t <= 2; ++t) {
            if (!TrackBox(t)->isChecked()) continue;
            if (AutoBox(t)->isChecked() && HasTrailingDigits(Memo(t)->toPlainText()))
                stepping[t - 1] = true;
            if (!stepping[t - 1] || !parsed.valid) continue;
            const QByteArray value = t == 1 ? parsed.track1 : parsed.track2.value_or(QByteArray());
            for (const WrittenCard& card : m_device.journal) {
                const QByteArray written =
                    t == 1 ? card.track1 : card.track2.value_or(QByteArray());
                // The same frame again after a reply judged a failure may
                // race the success of its card still on the line: f-twice
                // checks that no second card comes of it.
                const bool racingItsSuccess = sentAgain && card.fate == Fate::InFlight;
                if (card.epoch[t - 1] == m_epoch[t - 1] && card.stepping[t - 1] &&
                    written == value && !racingItsSuccess &&
                    (card.fate == Fate::Delivered || card.fate == Fate::InFlight)) {
                    Report("f-step",
                           QStringLiteral("track %1 \"%2\" is sent again though the device wrote "
                                          "it already (%3)")
                               .arg(t)
                               .arg(Printable(value), QString::fromLatin1(FateName(card.fate))));
                    break;
                }
            }
        }
    }

    // --- Checks after every step ---

    void CheckAfterStep(const bool fileBoxBefore[2]) {
        CheckLog();
        if (!m_live) {
            const std::string key = m_endKey;
            const QString after =
                QStringLiteral(" after %1").arg(QString::fromUtf8(m_endText.c_str()));
            if (m_form->OperationArmed())
                Report("c-armed-" + key, QStringLiteral("the window is still armed") + after);
            if (m_form->OpenTimer->isActive())
                Report("c-wait-" + key, QStringLiteral("the wait timer runs") + after);
            if (RunningHold() != nullptr)
                Report("c-hold-" + key, QStringLiteral("the hold timer runs") + after);
            if (m_device.armed() != DeviceModel::Armed::Nothing)
                Report("c-device-" + key, QStringLiteral("the device is left armed for a %1")
                                                  .arg(m_device.armed() == DeviceModel::Armed::Write
                                                           ? QStringLiteral("write")
                                                           : QStringLiteral("read")) +
                                              after);
        }
        CheckStartRecords();
        CheckRunHint(fileBoxBefore);
    }

    // A field that follows a data file shows the line of the record its
    // memo shows.
    void CheckStartRecords() {
        for (int t = 1; t <= 2; ++t) {
            // Only while the track has its file: the label names it.
            if (!FileBox(t)->isChecked() || FileLabel(t)->text() != m_files[t - 1].path) continue;
            const FileState& file = m_files[t - 1];
            const QString memo = Memo(t)->toPlainText();
            for (const Record& record : file.records) {
                if (HasControlByte(record.bytes) || Shows(file, record.bytes) != memo) continue;
                if (StartEdit(t)->text() != QString::number(record.line))
                    Report("e-start",
                           QStringLiteral("the memo of track %1 shows line %2 \"%3\" of its file, "
                                          "the start record field \"%4\"")
                               .arg(t)
                               .arg(record.line)
                               .arg(memo, StartEdit(t)->text()));
                break;
            }
        }
    }

    // The hint at the end of a data-file track counts the cards written from
    // that file since it was chosen.
    void CheckRunHint(const bool fileBoxBefore[2]) {
        for (int t = 2; t >= 1; --t) {
            if (!fileBoxBefore[t - 1] || FileBox(t)->isChecked() || m_operatorUnticked[t - 1])
                continue;
            int sure = 0, maybe = 0;
            for (std::size_t i = 0; i < m_device.journal.size() && i < m_meta.size(); ++i) {
                const FrameMeta& meta = m_meta[i];
                if (!meta.file[t - 1] || meta.browse[t - 1] != m_files[t - 1].browse) continue;
                const Fate fate = m_device.journal[i].fate;
                if (fate == Fate::Delivered) ++sure;
                if (fate == Fate::Optional || fate == Fate::InFlight) ++maybe;
            }
            const QString hint = m_form->st1->text();
            for (int k = 0; k <= 64; ++k) {
                if (hint != kx518::texts::RunDone(k)) continue;
                if (k < sure || k > sure + maybe)
                    Report("e-hint", QStringLiteral("the file of track %1 ended with \"%2\"; %3 "
                                                    "card(s) came from it since its browse")
                                         .arg(t)
                                         .arg(hint)
                                         .arg(sure));
                break;
            }
            return;  // the last track to end said the last word
        }
    }

    void CheckLog() {
        const QStringList log = LogLines(m_form->Memo1);
        const std::vector<WrittenCard>& journal = m_device.journal;
        std::vector<std::vector<char>> seen(journal.size() + 1,
                                            std::vector<char>(log.size() + 1, 0));
        std::function<bool(std::size_t, qsizetype)> matches = [&](std::size_t card,
                                                                  qsizetype at) -> bool {
            if (card == journal.size()) return at == log.size();
            char& memo = seen[card][at];
            if (memo != 0) return memo > 0;
            const QStringList entries = EntriesOf(journal[card]);
            const bool present = log.mid(at, entries.size()) == entries;
            bool ok = false;
            if (journal[card].fate == Fate::Delivered) {
                ok = present && matches(card + 1, at + entries.size());
            } else if (journal[card].fate == Fate::Optional) {
                ok = (present && matches(card + 1, at + entries.size())) || matches(card + 1, at);
            } else {
                ok = matches(card + 1, at);
            }
            memo = ok ? 1 : -1;
            return ok;
        };
        if (matches(0, 0)) return;
        QString text =
            QStringLiteral("the cards written are not the cards logged\n    device wrote:");
        for (const WrittenCard& card : journal)
            text += QStringLiteral("\n      %1 (%2)")
                        .arg(EntriesOf(card).join(QLatin1String(", ")),
                             QString::fromLatin1(FateName(card.fate)));
        text += QStringLiteral("\n    log:");
        for (const QString& entry : log) text += QStringLiteral("\n      ") + entry;
        // A card swiped behind a box of this step tells its own story.
        Report(m_boxCardNow ? "a-log-box" : "a-log", text);
    }

    std::vector<std::string> m_ignore;
    kx518::Timing m_savedTiming;
    QTemporaryDir m_dir;
    PtyDevice m_pty;
    std::unique_ptr<ModalBoxes> m_boxes;
    std::unique_ptr<TForm1> m_form;
    qint64 m_handledBytes = 0;
    bool m_ready = false;

    DeviceModel m_device;
    std::vector<FrameMeta> m_meta;  // per card of the device's journal
    FrameMeta m_pendingMeta;
    std::set<int> m_optional;  // cards whose answer the operator overtook
    int m_swipes = 0;
    FileState m_files[2];
    QString m_lastChosen[2];
    int m_epoch[2] = {0, 0};
    int m_fileSerial = 0;

    Op m_op, m_pendingOp;
    int m_opSerial = 0;
    bool m_live = false;
    std::string m_endKey = "start";
    std::string m_endText = "nothing started yet";

    // The step in progress.
    const Event* m_event = nullptr;
    std::vector<Violation> m_found;
    QStringList m_sentNow;
    bool m_liveAtStart = false;
    bool m_press = false;
    int m_framesAllowed = 0;
    bool m_successNow = false;
    bool m_boxSwiped = false;
    bool m_inSetup = false;
    bool m_boxCardNow = false;  // a card was written behind a box of this step
    bool m_lateReset = false;   // the ended write's late success came in this step
    QString m_lastFrame;
    bool m_operatorUnticked[2] = {false, false};
};

// ---------------------------------------------------------------------------
// The generator of events: what an operator can type (the memos take 7-bit
// text; track 2 digits and a few signs), files of up to 14 lines so that a
// run reaches the two-digit lines.

QString Number(Rng& rng, int track) {
    static const char* const prefixes[] = {"NO.", "K", "", ""};
    const int width = rng.Between(2, 4);
    QString digits;
    for (int i = 0; i < width; ++i) digits += QLatin1Char(static_cast<char>('0' + rng.Below(10)));
    if (rng.Chance(20)) digits = QString(width, QLatin1Char('9'));
    return (track == 1 ? QString::fromLatin1(prefixes[rng.Below(4)]) : QString()) + digits;
}

QString Typed(Rng& rng, int track) {
    static const char* const words1[] = {"AB", "12", "X9", "7", "K-", "Z"};
    static const char* const words2[] = {"12", "7", "=3", "90", "5"};
    QString text;
    const int n = rng.Between(1, 3);
    for (int i = 0; i < n; ++i)
        text += QString::fromLatin1(track == 1 ? words1[rng.Below(6)] : words2[rng.Below(5)]);
    return text;
}

QByteArray DataFile(Rng& rng, char letter) {
    QByteArray file;
    if (rng.Chance(10)) file += "\xEF\xBB\xBF";
    const int lines = rng.Chance(40) ? rng.Between(10, 14) : rng.Between(1, 5);
    const QByteArray end = rng.Chance(50) ? "\n" : "\r\n";
    for (int i = 1; i <= lines; ++i) {
        if (i > 1) file += end;
        if (rng.Chance(15)) {
            file += rng.Chance(50) ? "" : "  ";
            continue;
        }
        QByteArray record = letter + QByteArray::number(i);
        switch (rng.Below(14)) {
            case 0:
                record += file.startsWith("\xEF\xBB\xBF") ? QStringLiteral("卡").toUtf8()
                                                          : ToCp936(QStringLiteral("卡"));
                break;
            case 1:
                record +=
                    "\x1D"
                    "7";
                break;
            case 2:
                record += "-" + QByteArray::number(rng.Below(1000));
                break;
            default:
                break;
        }
        file += record;
    }
    if (rng.Chance(50)) file += end;
    return file;
}

WriteSetup GenWrite(Rng& rng, int kind) {
    WriteSetup w;
    const int tracks = rng.Between(1, 3);  // bits: track 1, track 2
    if (kind == 0) {
        w.kind = QStringLiteral("regular");
        for (int t = 0; t < 2; ++t) {
            if ((tracks >> t & 1) == 0) continue;
            w.track[t].ticked = true;
            w.track[t].text = Typed(rng, t + 1);
        }
    } else if (kind == 1) {
        w.kind = QStringLiteral("consecutive");
        w.runCount = rng.Between(1, 5);
        for (int t = 0; t < 2; ++t) {
            if ((tracks >> t & 1) == 0) continue;
            w.track[t].ticked = true;
            w.track[t].autoIncrement = tracks != 3 || t == 1 || rng.Chance(75);
            w.track[t].step = rng.Between(1, 3);
            w.track[t].text = t == 0 && tracks == 3 && rng.Chance(30) ? QStringLiteral("ABC")
                                                                      : Number(rng, t + 1);
        }
    } else {
        w.kind = QStringLiteral("data file");
        for (int t = 0; t < 2; ++t) {
            if ((tracks >> t & 1) == 0) continue;
            w.track[t].ticked = true;
            w.track[t].dataFile = true;
            w.track[t].file = DataFile(rng, t == 0 ? 'A' : 'B');
        }
        if (tracks != 3 && rng.Chance(30)) {
            TrackSetup& other = w.track[tracks == 1 ? 1 : 0];
            other.ticked = true;
            other.autoIncrement = true;
            other.text = Number(rng, tracks == 1 ? 2 : 1);
        }
    }
    return w;
}

class Generator {
  public:
    explicit Generator(std::uint64_t seed) : m_rng(seed) {}

    Event Next() {
        Event e;
        const bool boxSwipe = m_rng.Chance(30);
        const int pick = m_rng.Below(100);
        if (pick < 11) {
            e.kind = Kind::Write;
            if (m_rng.Chance(25))
                e.write.asItStands = true;
            else
                e.write = GenWrite(m_rng, m_rng.Below(3));
        } else if (pick < 15) {
            e.kind = Kind::Read;
            e.n = m_rng.Between(1, 3);
        } else if (pick < 18) {
            e.kind = Kind::Reset;
        } else if (pick < 21) {
            e.kind = Kind::Status;
        } else if (pick < 28) {
            e.kind = Kind::Ticks;
            e.n = m_rng.Chance(80) ? 1 : m_rng.Between(2, 21);
        } else if (pick < 30) {
            e.kind = Kind::WaitOut;
        } else if (pick < 36) {
            e.kind = Kind::Hold;
        } else if (pick < 42) {
            e.kind = Kind::Swipe;
            e.flag = m_rng.Chance(20);
        } else if (pick < 52) {
            e.kind = Kind::Card;
        } else if (pick < 64) {
            e.kind = Kind::Whole;
        } else if (pick < 68) {
            e.kind = Kind::Piece;
            e.n = m_rng.Between(1, 3);
        } else if (pick < 71) {
            e.kind = Kind::Gap;
            e.n = m_rng.Between(1, 2);
        } else if (pick < 76) {
            e.kind = Kind::Garbage;
            // Never p, q or r: noise must not spell a reply marker. Some
            // noise begins like the device's read answer.
            static const char kBytes[] = "\x1B\x1D\x55\xFF\x3F\x1C\x73\x41\x30";
            if (m_rng.Chance(40)) e.bytes = "\x1B\x73";
            const int n = m_rng.Between(1, 5);
            for (int i = 0; i < n; ++i)
                e.bytes += kBytes[m_rng.Below(static_cast<int>(sizeof kBytes) - 1)];
        } else if (pick < 77) {
            e.kind = Kind::Flood;
            e.n = 3000;
        } else if (pick < 79) {
            e.kind = Kind::Close;
        } else if (pick < 83) {
            e.kind = Kind::Reopen;
        } else if (pick < 84) {
            e.kind = Kind::FileChange;
            e.n = m_rng.Between(1, 2);
        } else if (pick < 90) {
            e.kind = Kind::Browse;
            e.n = m_rng.Between(1, 2);
            e.flag = m_rng.Chance(30);
            e.bytes = DataFile(m_rng, e.n == 1 ? 'A' : 'B');
            if (m_rng.Chance(50)) {
                const std::vector<Record> records = RecordsOf(e.bytes);
                if (!records.empty())
                    e.line = records[static_cast<std::size_t>(
                                         m_rng.Below(static_cast<int>(records.size())))]
                                 .line;
            }
        } else if (pick < 96) {
            e.kind = Kind::TypeMemo;
            e.n = m_rng.Between(1, 2);
            e.text = m_rng.Chance(50) ? Number(m_rng, e.n) : Typed(m_rng, e.n);
        } else if (pick < 98) {
            e.kind = Kind::TypeStep;
            e.n = m_rng.Between(1, 2);
            e.text = QString::number(m_rng.Between(1, 3));
        } else {
            e.kind = Kind::TypeCount;
            e.text = QString::number(m_rng.Between(1, 12));
        }
        // The events that may open a box.
        e.boxSwipe =
            boxSwipe && (e.kind == Kind::Write || e.kind == Kind::Whole || e.kind == Kind::Card ||
                         e.kind == Kind::Piece || e.kind == Kind::Reopen);
        return e;
    }

  private:
    Rng m_rng;
};

// ---------------------------------------------------------------------------
// Running, replaying and shrinking.

struct Failure {
    int step = 0;  // 1-based
    Violation violation;
};

std::optional<Failure> Replay(const std::vector<Event>& events,
                              const std::vector<std::string>& ignore) {
    World world(ignore);
    if (!world.ready())
        return Failure{0, {"x-ready", "the window did not open its port on the pty"}};
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (std::optional<Violation> v = world.Apply(events[i]))
            return Failure{static_cast<int>(i) + 1, *v};
    }
    return std::nullopt;
}

// Delta debugging over whole windows: drops chunks of events as long as the
// sequence still fails with the same tag first, within a budget of replays.
std::vector<Event> Shrink(std::vector<Event> events, const std::string& tag,
                          const std::vector<std::string>& ignore, int& budget) {
    auto failsAlike = [&](const std::vector<Event>& list) {
        const std::optional<Failure> f = Replay(list, ignore);
        return f && f->violation.tag == tag;
    };
    std::size_t chunks = 2;
    while (events.size() >= 2 && budget > 0) {
        const std::size_t size = events.size();
        const std::size_t chunk = (size + chunks - 1) / chunks;
        bool reduced = false;
        for (std::size_t start = 0; start < size && budget > 0; start += chunk) {
            std::vector<Event> rest(events.begin(), events.begin() + static_cast<long>(start));
            rest.insert(rest.end(),
                        events.begin() + static_cast<long>(std::min(size, start + chunk)),
                        events.end());
            --budget;
            if (failsAlike(rest)) {
                events = std::move(rest);
                chunks = std::max<std::size_t>(chunks - 1, 2);
                reduced = true;
                break;
            }
        }
        if (reduced) continue;
        if (chunks >= size) break;
        chunks = std::min(chunks * 2, size);
    }
    return events;
}

std::string StoryOf(const std::vector<Event>& events) {
    std::ostringstream out;
    for (std::size_t i = 0; i < events.size(); ++i)
        out << "  " << (i + 1) << ". " << Describe(events[i]) << "\n";
    return out.str();
}

std::vector<std::string> SplitList(const char* text) {
    std::vector<std::string> items;
    if (text == nullptr) return items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

int EnvNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    const int value = std::atoi(text);
    return value > 0 ? value : fallback;
}

// The seeds ctest runs; 1, 4 and 5 found the first faults named at the top.
const std::uint64_t kSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8};

std::vector<std::uint64_t> Seeds() {
    const char* text = std::getenv("KX_WINDOW_MODEL_SEEDS");
    std::vector<std::uint64_t> seeds;
    if (text == nullptr || *text == '\0') return {std::begin(kSeeds), std::end(kSeeds)};
    const std::vector<std::string> items = SplitList(text);
    if (items.size() == 1) {
        for (int seed = 1; seed <= std::max(1, std::atoi(text)); ++seed)
            seeds.push_back(static_cast<std::uint64_t>(seed));
        return seeds;
    }
    for (const std::string& item : items) seeds.push_back(std::stoull(item));
    return seeds;
}

// One seed's run; a failure comes back with the events up to it.
struct SeedFailure {
    int step = 0;
    Violation violation;
    std::vector<Event> events;
};

std::optional<SeedFailure> RunSeed(std::uint64_t seed, int steps,
                                   const std::vector<std::string>& ignore) {
    Generator generator(seed);
    World world(ignore);
    EXPECT_TRUE(world.ready()) << "the window did not open its port on the pty";
    if (!world.ready()) return std::nullopt;
    std::vector<Event> events;
    for (int step = 1; step <= steps; ++step) {
        events.push_back(generator.Next());
        if (std::optional<Violation> v = world.Apply(events.back()))
            return SeedFailure{step, *v, events};
    }
    return std::nullopt;
}

TEST(WindowModel, RandomSequencesKeepEveryInvariant) {
    const int steps = EnvNumber("KX_WINDOW_MODEL_STEPS", 300);
    // Shared by every failing seed: each replay runs a window of its own.
    int shrinkBudget = EnvNumber("KX_WINDOW_MODEL_SHRINK", 40);
    const std::vector<std::string> ignore = SplitList(std::getenv("KX_WINDOW_MODEL_IGNORE"));
    for (const std::uint64_t seed : Seeds()) {
        // The window of the run is gone before the replays open theirs: two
        // windows would answer each other's boxes.
        const std::optional<SeedFailure> failed = RunSeed(seed, steps, ignore);
        if (!failed) continue;
        const std::vector<Event> shrunk =
            Shrink(failed->events, failed->violation.tag, ignore, shrinkBudget);
        const std::optional<Failure> again = Replay(shrunk, ignore);
        ADD_FAILURE() << "seed " << seed << ", step " << failed->step << ": ["
                      << failed->violation.tag << "] " << failed->violation.text << "\nevents:\n"
                      << StoryOf(failed->events) << "shortened to " << shrunk.size() << " events:\n"
                      << StoryOf(shrunk) << "which end with: "
                      << (again ? "[" + again->violation.tag + "] " + again->violation.text
                                : std::string("(no failure on replay)"));
    }
}

// ---------------------------------------------------------------------------
// Stories the model keeps: short sequences, each of which once made the
// window fail a check (named in its row), replayed whole on every run.

Event Do(Kind kind, int n = 0) {
    Event e;
    e.kind = kind;
    e.n = n;
    return e;
}

Event TypedWrite(int track, const QString& text) {
    Event e = Do(Kind::Write);
    e.write.kind = QStringLiteral("regular");
    e.write.track[track - 1].ticked = true;
    e.write.track[track - 1].text = text;
    return e;
}

Event FileWrite(int track, const QByteArray& file) {
    Event e = Do(Kind::Write);
    e.write.kind = QStringLiteral("data file");
    e.write.track[track - 1].ticked = true;
    e.write.track[track - 1].dataFile = true;
    e.write.track[track - 1].file = file;
    return e;
}

Event AsItStands() {
    Event e = Do(Kind::Write);
    e.write.asItStands = true;
    return e;
}

Event Noise(const QByteArray& bytes) {
    Event e = Do(Kind::Garbage);
    e.bytes = bytes;
    return e;
}

// A browse of the track's file, rewritten first unless file is empty.
Event BrowseAgain(int track, const QByteArray& file) {
    Event e = Do(Kind::Browse, track);
    e.flag = !file.isEmpty();
    e.bytes = file;
    return e;
}

Event WithBoxSwipe(Event e) {
    e.boxSwipe = true;
    return e;
}

QByteArray Lines(char letter, int count) {
    QByteArray file;
    for (int line = 1; line <= count; ++line) file += letter + QByteArray::number(line) + "\r\n";
    return file;
}

struct Story {
    const char* name;
    std::vector<Event> events;
};

std::vector<Story> Stories() {
    std::vector<Story> stories;
    // A run stopped after line 12 must show 13 where it goes on (e-start).
    {
        Story story{"a data-file run stopped after line 12", {FileWrite(1, Lines('A', 20))}};
        for (int card = 1; card <= 12; ++card) story.events.push_back(Do(Kind::Card));
        story.events.push_back(Do(Kind::Reset));
        stories.push_back(story);
    }
    // The device is reset before the port is let go of (c-device-close,
    // c-device-reopen).
    stories.push_back(
        {"端口关闭 during an armed write", {TypedWrite(1, QStringLiteral("AB")), Do(Kind::Close)}});
    stories.push_back({"端口打开 during an armed write",
                       {TypedWrite(1, QStringLiteral("AB")), Do(Kind::Reopen)}});
    // A press refused for a control byte in the file's first record: a card
    // swiped while its box is open must not be written unlogged (a-log).
    stories.push_back({"a card swiped while a refused 写卡 shows its box",
                       {TypedWrite(2, QStringLiteral("7=3")), WithBoxSwipe(FileWrite(1,
                                                                                     "A1\x1D"
                                                                                     "7\r\n"))}});
    // The card of the old file, late, after a browse made the file one line
    // long: the run of the new file wrote one card (e-hint).
    stories.push_back({"a late success after a new browse",
                       {FileWrite(1, Lines('A', 3)), Do(Kind::Swipe), BrowseAgain(1, "A1\r\n"),
                        Do(Kind::Whole), AsItStands(), Do(Kind::Card)}});
    // Noise that begins like a read reply is no card data (d-control).
    stories.push_back({"noise before a read reply",
                       {Do(Kind::Read, 3), Noise(QByteArray::fromHex("1b73ff551d1c")),
                        Do(Kind::Card), AsItStands()}});
    return stories;
}

TEST(WindowModel, StoriesThatOnceFailedKeepEveryInvariant) {
    for (const Story& story : Stories()) {
        SCOPED_TRACE(story.name);
        const std::optional<Failure> failed = Replay(story.events, {});
        if (!failed) continue;
        ADD_FAILURE() << story.name << ", step " << failed->step << ": [" << failed->violation.tag
                      << "] " << failed->violation.text << "\nevents:\n"
                      << StoryOf(story.events);
    }
}

}  // namespace
