// The card session against a model of the device, over long random sequences
// of operator actions and line events. The device model decides what the
// device does from the commands the session really sent; after every step
// the test checks what must always hold:
//  (a) the cards the device wrote are the cards in the log, entry for entry
//      (a success reply still on the line is not counted yet; one the world
//      lost, the port having closed before it arrived, is never counted);
//  (b) no write frame goes out unless a Write press, a success within the
//      run's count or a failed reply of a live write asked for it, and a run
//      never makes the device write more cards than its count;
//  (c) once an operation ended (last card, a notice, a timeout, Reset, Close,
//      line loss), nothing is armed, both timers are stopped, and nothing is
//      sent on a reply, a stray byte or a tick;
//  (d) a write frame carries the code page 936 bytes of what the memos show,
//      no byte below 0x20 inside a track's data, and from a data file only
//      its records (never the byte order mark), both tracks from one line;
//  (e) the reply buffer stays bounded;
//  (f) the number or record a card took on a stepping track (consecutive or
//      data file) is never sent again once the device wrote it;
//  (g) the program may be killed at any step: its session and ledger writer
//      are dropped, a new one recovers from the ledger on the disk (its
//      written cards saved, its open cards listed as may be written) and the
//      port's open resets the device. The saved logs and the live log
//      together hold the cards the device reported, once each, in order, and
//      every card the device wrote that no reply could report (on its way at
//      the kill, or swiped at the dead program) is in the may-be-written list.
//      The new start's operator then checks the cards in doubt with the
//      device: the ones it wrote after the kill are found written and saved,
//      in their place, the others found not written; none stays in doubt.
// A command waits in the window's queue before it leaves for the device: a
// swipe right after a press ("racing" it) may still write the card the
// device held before, and a device may say a success twice; what it
// answered before a frame left is never that frame's card.
// A failure names the seed, the step and the events so far, one per line,
// and a shortened sequence that fails the same way.
//
// Environment: KX_MODEL_SEEDS (number of seeds, run with the seeds that
// once found a fault), KX_MODEL_SEED_LIST (comma list of seeds, instead),
// KX_MODEL_STEPS (steps in all), KX_MODEL_ONLY (comma list of event families, see Families()),
// KX_MODEL_IGNORE (comma list of violation tag prefixes to pass over, to
// look past a known fault).
//
// Every call into the session and every read of its state goes through
// SessionDriver.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/Cp936.h"
#include "operations/CardLedger.h"
#include "operations/CardLogRules.h"
#include "operations/CardRecovery.h"
#include "session/DeviceModel.h"
#include "session/SeededRng.h"
#include "session/SessionFakes.h"

namespace kx518 {
namespace {

using model::DeviceModel;
using model::Fate;
using model::ParsedFrame;
using model::ParseFrame;
using model::WrittenCard;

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
    Whole,
    Piece,
    Gap,
    Garbage,
    Stray,
    Flood,
    Close,
    Reopen,
    LineLost,
    FileChange,
    Crash,
};

struct TrackSetup {
    bool ticked = false;
    QString text;
    bool autoIncrement = false;
    int step = 1;
    bool dataFile = false;
    QByteArray file;  // the data file's bytes
};

struct WriteSetup {
    bool asItStands = false;  // press again with the panel as it is
    int retype = 0;           // with asItStands: this track's memo is typed anew
    QString retyped;
    QString kind;
    TrackSetup track[2];
    int runCount = 1;
};

struct Event {
    Kind kind = Kind::Status;
    int n = 0;           // a count, a track or a read mode
    bool flag = false;   // Swipe: the head fails the card
    bool twice = false;  // Swipe: the device says the success twice
    bool races = false;  // Swipe: before the command of a press just made left
    QByteArray bytes;    // Garbage: the bytes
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
        case Kind::Write: {
            if (e.write.asItStands && e.write.retype != 0) {
                s = QStringLiteral("type \"%1\" into the memo of track %2, press Write")
                        .arg(e.write.retyped)
                        .arg(e.write.retype);
                break;
            }
            if (e.write.asItStands) {
                s = QStringLiteral("press Write (panel as it stands)");
                break;
            }
            s = QStringLiteral("press Write, %1:").arg(e.write.kind);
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
            if (e.write.kind == QLatin1String("consecutive") || e.write.track[0].autoIncrement ||
                e.write.track[1].autoIncrement)
                s += QStringLiteral(" run of %1").arg(e.write.runCount);
            break;
        }
        case Kind::Read:
            s = QStringLiteral("press Read, tracks %1")
                    .arg(e.n == 3 ? QStringLiteral("1+2") : QString::number(e.n));
            break;
        case Kind::Reset:
            s = QStringLiteral("press Reset");
            break;
        case Kind::Status:
            s = QStringLiteral("press Status");
            break;
        case Kind::Ticks:
            s = QStringLiteral("%1 tick(s) of the wait timer").arg(e.n);
            break;
        case Kind::WaitOut:
            s = QStringLiteral("ticks until the wait shows 20 (it ran out)");
            break;
        case Kind::Hold:
            s = QStringLiteral("the hold runs out");
            break;
        case Kind::Swipe:
            s = e.flag ? QStringLiteral("swipe (the head fails the card)")
                       : QStringLiteral("swipe");
            if (e.twice) s += QStringLiteral(", the device says its success twice");
            if (e.races) s += QStringLiteral(", racing a press just made");
            break;
        case Kind::Whole:
            s = QStringLiteral("the next answer arrives whole");
            break;
        case Kind::Piece:
            s = QStringLiteral("%1 byte(s) of the answers arrive").arg(e.n);
            break;
        case Kind::Gap:
            s = QStringLiteral("%1 byte(s) of an answer, then the hold runs out (slow adapter)")
                    .arg(e.n);
            break;
        case Kind::Garbage:
            s = QStringLiteral("garbage %1 arrives").arg(QString::fromLatin1(e.bytes.toHex(' ')));
            break;
        case Kind::Stray:
            s = QStringLiteral("stray byte 55 arrives");
            break;
        case Kind::Flood:
            s = QStringLiteral("a flood of %1 garbage bytes arrives").arg(e.n);
            break;
        case Kind::Close:
            s = QStringLiteral("press Close (port closed)");
            break;
        case Kind::Reopen:
            s = QStringLiteral("port opened again");
            break;
        case Kind::LineLost:
            s = QStringLiteral("the USB adapter is pulled (line lost)");
            break;
        case Kind::FileChange:
            s = QStringLiteral("the data file of track %1 changes on disk").arg(e.n);
            break;
        case Kind::Crash:
            s = e.flag ? QStringLiteral(
                             "the program is killed, a card is swiped at the dead "
                             "program, it starts again and opens the port")
                       : QStringLiteral("the program is killed, starts again and opens the port");
            break;
    }
    return s.toStdString();
}

// ---------------------------------------------------------------------------
// The one place that touches the session: presses, ticks, replies, the port
// and the operator's panel go in here, and what is read of the session's
// state comes out here.

// The saved logs and lists of a start: a folder beside the ledger.
QString LogsBeside(const QString& ledgerPath) {
    const QString folder = QFileInfo(ledgerPath).absolutePath() + QStringLiteral("/logs");
    QDir().mkpath(folder);
    return folder;
}

struct SessionDriver {
    CardLedger ledger;
    LedgerRecovery recovery;  // what the start recovered from the ledger
    FakeLine line;
    FakePanel panel;
    FakeRecords records;
    FakeTimers timers;
    Timing timing;
    CardSession session;

    explicit SessionDriver(const QString& ledgerPath)
        : ledger(ledgerPath),
          recovery(RecoverLedger(ledger, {LogsBeside(ledgerPath), std::nullopt},
                                 QDateTime::currentDateTime(), MaybeWrittenFileBytes)),
          session(line, panel, records, timers, timing) {
        records.ledger = &ledger;
        line.records = &records;
        timing.incompleteReplyPause = std::chrono::milliseconds(0);
        panel.ConnectTo(session);
    }

    void PressWrite() { session.WritePressed(); }
    void PressRead() { session.ReadPressed(); }
    void PressReset() { session.ResetPressed(); }
    void PressStatus() { session.StatusPressed(); }
    void Tick() {
        timers.now += timing.tick;
        session.Tick();
    }
    void HoldExpired() {
        timers.now += timing.incompleteReplyPause;
        timers.hold = false;
        session.ReplyHoldExpired();
    }
    void Deliver(const QByteArray& hex) { session.DispatchReply(hex); }
    // The window tells the session, which resets an armed device, and
    // closes the port.
    void Close() {
        session.PortClosed();
        line.open = false;
    }
    // The link closed itself; the window tells the session as for Close.
    void LineLost() {
        line.open = false;
        session.PortClosed();
    }
    void Reopen() { line.open = true; }
    void Browse(int track, const QString& path) {
        session.BrowseStarted(track);
        session.BrowseChosen(track, path);
    }
    void DataFileUnticked(int track) { session.DataFileUnticked(track); }

    bool Armed() const { return session.Armed(); }
    qsizetype ReplyBufferSize() const { return 2 * session.ReplyBytesHeld(); }
    bool WaitRunning() const { return timers.wait; }
    bool HoldRunning() const { return timers.hold; }
    QString WaitShown() const { return panel.waitCount; }
};

// ---------------------------------------------------------------------------
// Helpers of the model.

// Longer than any answer or read reply of the device, in hex digits.
constexpr qsizetype kReplyBufferBound = 8192;

bool HasTrailingDigits(const QString& text) {
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && trimmed.back().isDigit();
}

// A data file's records as the rule has them: a leading byte order mark is
// no data; lines end at LF, CR LF or a lone CR; a record is its line trimmed
// of bytes 0..32; blank lines are no cards. Each keeps its line number.
std::vector<std::pair<int, QByteArray>> RecordsOf(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    std::vector<std::pair<int, QByteArray>> records;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        while (!line.isEmpty() && static_cast<unsigned char>(line.front()) <= 0x20)
            line.remove(0, 1);
        while (!line.isEmpty() && static_cast<unsigned char>(line.back()) <= 0x20) line.chop(1);
        if (!line.isEmpty()) records.emplace_back(i + 1, line);
    }
    return records;
}

QStringList EntriesOf(const WrittenCard& card) {
    QStringList entries;
    if (!card.track1.isEmpty()) entries << QStringLiteral("磁道1卡号:") + FromCp936(card.track1);
    if (card.track2) entries << QStringLiteral("磁道2卡号:") + FromCp936(*card.track2);
    return entries;
}

const char* FateName(Fate fate) {
    switch (fate) {
        case Fate::InFlight:
            return "reply on its way";
        case Fate::Delivered:
            return "reply delivered";
        case Fate::Optional:
            return "reply overtaken by a press";
        case Fate::Lost:
            return "reply lost with the port";
        case Fate::Crashed:
            return "the program was killed";
    }
    return "";
}

struct Violation {
    std::string tag;
    std::string text;
};

// ---------------------------------------------------------------------------
// The world: the session behind its driver, the device model, and what the
// model expects of the operation in progress.

class World {
  public:
    explicit World(std::vector<std::string> ignore)
        : m_ignore(std::move(ignore)),
          m_d(std::make_unique<SessionDriver>(
              m_ledgerDir.filePath(QStringLiteral("cards.ledger")))) {
        m_d->line.afterSend = [this] { OnSend(); };
        if (!m_d->recovery.opened.ok()) Report("setup", m_d->recovery.opened.failure().Line());
    }

    std::optional<Violation> Apply(const Event& e) {
        m_found.clear();
        m_sentNow.clear();
        m_liveAtStart = m_live;
        m_press = false;
        m_framesAllowed = 0;
        m_successNow = false;
        const qsizetype noticesBefore = m_d->panel.notices.size();
        bool timedOut = false;

        // The device had its quiet after what was sent before, unless the
        // answers arrive meanwhile, or a swipe races the last command.
        // The swipe races only a press just made: the operator swiped as
        // the new press's command went out.
        const bool pressedLast = m_lastKind == Kind::Write || m_lastKind == Kind::Read;
        const bool meanwhile = e.kind == Kind::Whole || e.kind == Kind::Piece ||
                               (e.kind == Kind::Swipe && e.races && pressedLast);
        if (e.kind != Kind::Whole && e.kind != Kind::Piece) m_lastKind = e.kind;
        // A second passes with a tick: what the device said before a frame
        // or a read command left has arrived by then.
        if ((e.kind == Kind::Ticks || e.kind == Kind::WaitOut) &&
            std::any_of(m_untaken.begin(), m_untaken.end(),
                        [](const Untaken& c) { return Answerable(c.command); })) {
            while (m_d->line.open && m_device.FrontRemaining() > 0)
                DeliverAnswer(m_device.FrontRemaining());
        }
        if (!meanwhile) DeviceTakes(true);

        switch (e.kind) {
            case Kind::Write:
                PressWrite(e.write);
                break;
            case Kind::Read:
                PressRead(e.n);
                break;
            case Kind::Reset:
                m_press = true;
                if (m_d->line.open) m_device.Overtaken();
                m_d->PressReset();
                if (m_live) End("reset", "Reset");
                break;
            case Kind::Status:
                m_press = true;
                m_d->PressStatus();
                break;
            case Kind::Ticks:
                for (int i = 0; i < e.n; ++i) timedOut |= TickOnce();
                break;
            case Kind::WaitOut:
                for (int i = 0;
                     i < 25 && m_d->WaitRunning() && m_d->WaitShown() != QLatin1String("20"); ++i)
                    timedOut |= TickOnce();
                break;
            // The window judges on quiet only once what the device sent has
            // been taken in (it looks for pending input first); bytes held
            // back by a slow adapter are the Gap below.
            case Kind::Hold:
                while (m_d->line.open && m_device.FrontRemaining() > 0)
                    DeliverAnswer(m_device.FrontRemaining());
                HoldOnce();
                break;
            case Kind::Swipe:
                Swipe(e);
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
            // Noise comes between the device's answers, never inside one: the
            // device sends each answer in one go, and bytes corrupted on the
            // line are no answer anyone could judge.
            case Kind::Garbage:
                FinishAnswerUnderWay();
                DeliverRaw(e.bytes);
                break;
            case Kind::Stray:
                FinishAnswerUnderWay();
                DeliverRaw(QByteArray::fromHex("55"));
                break;
            case Kind::Flood: {
                FinishAnswerUnderWay();
                QByteArray flood;
                for (int i = 0; i < e.n; ++i) flood += static_cast<char>(0x20 + i % 0x40);
                DeliverRaw(flood);
                break;
            }
            case Kind::Close:
            case Kind::LineLost:
                if (m_d->line.open) {
                    m_device.LineClosed();
                    m_untaken.clear();
                    if (e.kind == Kind::Close)
                        m_d->Close();
                    else
                        m_d->LineLost();
                    End(e.kind == Kind::Close ? "close" : "lost",
                        e.kind == Kind::Close ? "Close" : "line loss");
                }
                break;
            case Kind::Reopen:
                m_d->Reopen();
                break;
            case Kind::FileChange:
                ChangeFile(e.n);
                break;
            case Kind::Crash:
                Crash(e.flag, e.n);
                break;
        }

        // How the operation went on, as far as the program showed it.
        if (!m_press && m_live && m_d->panel.notices.size() > noticesBefore)
            End("notice", "a notice");
        if (m_live && timedOut) End("timeout", "the wait ran out");
        if (m_live && m_op.write && m_successNow) {
            const bool frameSent =
                std::any_of(m_sentNow.begin(), m_sentNow.end(),
                            [](const QString& c) { return c.startsWith(QLatin1String("1B74")); });
            if (m_op.written >= m_op.count || !frameSent) End("card", "the last card of the write");
        }
        CheckAfterStep();
        if (m_found.empty()) return std::nullopt;
        return m_found.front();
    }

  private:
    struct Op {
        int id = 0;
        bool write = false;
        int count = 0;
        int written = 0;
    };
    struct FileState {
        QString path;
        std::vector<std::pair<int, QByteArray>> records;
        bool active = false;
    };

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

    // --- A kill and a new start ---

    void Crash(bool swipeAtTheDead, int n) {
        // What was on its way reaches nobody; the device stays as it was,
        // armed perhaps, and writes the card swiped at the dead program.
        m_device.SettleInFlight(Fate::Crashed);
        m_device.queue.clear();
        DeviceTakes(false);  // what had left reaches the device all the same
        if (swipeAtTheDead) {
            const std::size_t before = m_device.journal.size();
            m_device.Swipe(false, "R" + QByteArray::number(n), QByteArray::number(n * 7 + 3));
            if (m_device.journal.size() > before) m_device.journal.back().fate = Fate::Crashed;
            m_device.queue.clear();
        }
        // Dropped as a kill drops it: no way out runs. What the ledger wrote
        // is on the disk (a kill loses no written byte).
        const QString path = m_d->ledger.Path();
        m_d.reset();
        m_d = std::make_unique<SessionDriver>(path);
        m_processed = 0;
        m_d->line.afterSend = [this] { OnSend(); };
        const LedgerRecovery& recovery = m_d->recovery;
        if (!recovery.opened.ok()) Report("g-ledger", recovery.opened.failure().Line());
        if (!recovery.found.asideTo.isEmpty())
            Report("g-ledger",
                   QStringLiteral("the ledger was put aside: %1").arg(recovery.found.damage));
        // The start saved the written cards as the Save button does and
        // listed the open ones; the operator reads the list.
        if (recovery.writtenTo.isEmpty() && !recovery.written.isEmpty())
            Report("g-ledger", recovery.writtenSave.failure().Line());
        m_saved << recovery.written;
        for (const ListToTell& list : recovery.lists) {
            m_maybe << list.cards;
            if (const Outcome told = m_d->ledger.Told(list.id); !told.ok())
                Report("g-ledger", told.failure().Line());
        }
        CheckCardsInDoubt();
        // The new start knows no operation, file or memo of the old one.
        m_live = false;
        End("crash", "a kill and a new start");
        m_op = Op{};
        ++m_epoch[0];
        ++m_epoch[1];
        m_files[0] = FileState{};
        m_files[1] = FileState{};
        // The port's open resets the device.
        m_press = true;
        m_d->line.open = true;
        m_d->line.SendCommand(QByteArrayLiteral("1B30"));
        DeviceTakes(true);
    }

    // --- Presses ---

    void SetUpTrack(int t, const TrackSetup& setup) {
        FakeTrack& track = m_d->panel.track(t);
        const bool wasFile = track.dataFile;
        track.ticked = setup.ticked;
        track.text = setup.text;
        track.autoIncrement = setup.autoIncrement;
        track.step = QString::number(setup.step);
        track.dataFile = setup.ticked && setup.dataFile;
        ++m_epoch[t - 1];
        FileState& file = m_files[t - 1];
        if (wasFile && !track.dataFile) m_d->DataFileUnticked(t);
        file = FileState{};
        if (!track.dataFile) return;
        file.path = m_dir.filePath(QStringLiteral("cards%1-%2.txt").arg(++m_fileSerial).arg(t));
        QFile out(file.path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            Report("setup", QStringLiteral("cannot write %1").arg(file.path));
            return;
        }
        out.write(setup.file);
        out.close();
        file.records = RecordsOf(setup.file);
        m_d->Browse(t, file.path);
        file.active = m_d->panel.track(t).filePath == file.path;
    }

    int CountForPanel() const {
        const FakePanel& panel = m_d->panel;
        std::set<int> lines;
        bool anyFile = false;
        for (int t = 1; t <= 2; ++t) {
            if (!panel.track(t).ticked || !panel.track(t).dataFile) continue;
            anyFile = true;
            for (const auto& record : m_files[t - 1].records) lines.insert(record.first);
        }
        if (anyFile) return static_cast<int>(lines.size());
        for (int t = 1; t <= 2; ++t) {
            if (panel.track(t).ticked && panel.track(t).autoIncrement)
                return panel.runCount.toInt();
        }
        return 1;
    }

    void PressWrite(const WriteSetup& setup) {
        m_press = true;
        if (!setup.asItStands) {
            for (int t = 1; t <= 2; ++t) SetUpTrack(t, setup.track[t - 1]);
            m_d->panel.runCount = QString::number(setup.runCount);
        } else if (setup.retype != 0) {
            m_d->panel.track(setup.retype).text = setup.retyped;
            ++m_epoch[setup.retype - 1];
        }
        if (!m_d->line.open) {
            m_d->PressWrite();
            return;
        }
        m_device.Overtaken();
        const qsizetype noticesBefore = m_d->panel.notices.size();
        m_framesAllowed = 1;
        m_pendingOp = Op{++m_opSerial, true, CountForPanel(), 0};
        m_counts[m_pendingOp.id] = m_pendingOp.count;
        m_d->PressWrite();
        if (std::any_of(m_sentNow.begin(), m_sentNow.end(),
                        [](const QString& c) { return c.startsWith(QLatin1String("1B74")); })) {
            m_op = m_pendingOp;
            m_live = true;
        } else if (m_d->panel.notices.size() > noticesBefore) {
            End("notice", "a refused Write press");
        } else {
            End("press", "a Write press that sent nothing");
        }
    }

    void PressRead(int mode) {
        m_press = true;
        m_d->panel.track(1).ticked = (mode & 1) != 0;
        m_d->panel.track(2).ticked = (mode & 2) != 0;
        ++m_epoch[0];
        ++m_epoch[1];
        if (!m_d->line.open) {
            m_d->PressRead();
            return;
        }
        m_device.Overtaken();
        m_pendingOp = Op{++m_opSerial, false, 0, 0};
        m_d->PressRead();
        if (!m_sentNow.isEmpty()) {
            m_op = m_pendingOp;
            m_live = true;
        } else {
            End("press", "a Read press that sent nothing");
        }
    }

    // --- Timers ---

    // One tick, only while the wait timer runs; true when the program gave
    // up the wait (it resets the device on that tick).
    bool TickOnce() {
        if (!m_d->WaitRunning()) return false;
        const qsizetype before = m_sentNow.size();
        m_d->Tick();
        for (qsizetype i = before; i < m_sentNow.size(); ++i) {
            if (m_sentNow[i] == QLatin1String("1B30")) return true;
        }
        return false;
    }

    void HoldOnce() {
        if (!m_d->HoldRunning()) return;
        // A failed write within a live write may be sent again.
        m_framesAllowed = m_live && m_op.write ? 1 : 0;
        m_d->HoldExpired();
    }

    // --- The device and the line ---

    void Swipe(const Event& e) {
        const std::size_t before = m_device.journal.size();
        m_device.Swipe(e.flag, "R" + QByteArray::number(e.n), QByteArray::number(e.n * 7 + 3),
                       e.twice);
        if (m_device.journal.size() == before) return;
        const WrittenCard& card = m_device.journal.back();
        // A frame sent again on a reply judged a failure may race the
        // success of its card; no second card may come of it.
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
        // A swipe that raced a press writes a card of the write before.
        const auto known = m_counts.find(card.op);
        const int count = known != m_counts.end() ? known->second : 1;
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
        if (!m_d->line.open || count <= 0) return;
        std::vector<int> completed;
        const QByteArray bytes = m_device.Deliver(count, &completed);
        if (bytes.isEmpty()) return;
        if (m_live && m_op.write) {
            for (const int index : completed) {
                if (m_device.journal[static_cast<std::size_t>(index)].op != m_op.id) continue;
                ++m_op.written;
                m_successNow = true;
            }
            m_framesAllowed = m_op.written < m_op.count ? 1 : 0;
        }
        m_d->Deliver(bytes.toHex().toUpper());
    }

    void DeliverRaw(const QByteArray& bytes) {
        if (!m_d->line.open) return;
        m_framesAllowed = m_live && m_op.write ? 1 : 0;
        m_d->Deliver(bytes.toHex().toUpper());
    }

    void ChangeFile(int t) {
        const FileState& file = m_files[t - 1];
        if (!file.active) return;
        QFile out(file.path);
        if (out.open(QIODevice::Append)) out.write("Z9\n");
    }

    // --- What the program sends ---

    void OnSend() {
        while (m_processed < m_d->line.sent.size()) {
            const QString command = m_d->line.sent[m_processed++];
            m_sentNow << command;
            if (!m_d->line.open)
                Report("c-send-closed", QStringLiteral("sent %1 on a closed port").arg(command));
            else if (!m_press && !m_liveAtStart)
                Report("c-send-" + m_endKey,
                       QStringLiteral("sent %1 though nothing was armed (the last operation "
                                      "ended with %2)")
                           .arg(command, QString::fromLatin1(m_endText.c_str())));
            int epoch[2] = {m_epoch[0], m_epoch[1]};
            bool stepping[2] = {false, false};
            if (command.startsWith(QLatin1String("1B74"))) {
                CheckFrame(command, stepping);
                m_lastFrame = command;
            }
            const int op = m_press ? m_pendingOp.id : m_op.id;
            m_untaken.push_back(
                Untaken{command, op, {epoch[0], epoch[1]}, {stepping[0], stepping[1]}});
        }
    }

    // A command whose answer names a card or card data: a write frame or a
    // read command.
    static bool Answerable(const QString& command) {
        return command.startsWith(QLatin1String("1B74")) ||
               command.endsWith(QLatin1String("5D1B6A"));
    }

    // The device takes what was sent, in order, and the program hears it
    // (tell). Not a frame or a read command while answers of the device
    // are on their way: they come within milliseconds, while such a command
    // waits out the quiet after the command before or the ledger's sync.
    void DeviceTakes(bool tell) {
        while (!m_untaken.empty()) {
            // A reset or a poll changes no card an answer reports.
            if (tell && !m_device.queue.empty() && Answerable(m_untaken.front().command)) return;
            const Untaken command = m_untaken.front();
            m_untaken.erase(m_untaken.begin());
            m_device.Take(command.command.toLatin1(), command.op, command.epoch, command.stepping);
            if (tell && m_d->line.open) m_d->session.CommandLeft(command.command.toLatin1());
        }
    }

    void CheckFrame(const QString& command, bool stepping[2]) {
        const FakePanel& panel = m_d->panel;
        if (m_framesAllowed <= 0) {
            Report("b-frame",
                   QStringLiteral("write frame %1 went out though no press, success or failure "
                                  "of a live write asked for it")
                       .arg(command));
        } else {
            --m_framesAllowed;
        }

        // What the memos show, as the device must get it.
        QByteArray data[2];
        QByteArray expected = "1B74";
        for (int t = 1; t <= 2; ++t) {
            if (!panel.track(t).ticked) {
                if (t == 1) expected += "1D";
                continue;
            }
            data[t - 1] = ToCp936(panel.track(t).text);
            expected += data[t - 1].toHex().toUpper() + "1D";
        }
        expected += "1B5C";
        if (command.toLatin1() != expected)
            Report("d-frame", QStringLiteral("frame %1 is not what the memos show (%2)")
                                  .arg(command, QString::fromLatin1(expected)));
        for (int t = 1; t <= 2; ++t) {
            if (!panel.track(t).ticked) continue;
            if (std::any_of(data[t - 1].begin(), data[t - 1].end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
                Report("d-control",
                       QStringLiteral("track %1 data \"%2\" with a control byte went into frame %3")
                           .arg(t)
                           .arg(Printable(data[t - 1]), command));
        }

        // Data-file tracks carry records of their files, both from one line.
        int line[2] = {0, 0};
        for (int t = 1; t <= 2; ++t) {
            if (!panel.track(t).ticked || !panel.track(t).dataFile || !m_files[t - 1].active)
                continue;
            stepping[t - 1] = true;
            for (const auto& record : m_files[t - 1].records) {
                if (record.second == data[t - 1]) line[t - 1] = record.first;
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
            if (!panel.track(t).ticked) continue;
            if (panel.track(t).autoIncrement && HasTrailingDigits(panel.track(t).text))
                stepping[t - 1] = true;
            if (!stepping[t - 1] || !parsed.valid) continue;
            const QByteArray value = t == 1 ? parsed.track1 : parsed.track2.value_or(QByteArray());
            for (const WrittenCard& card : m_device.journal) {
                const QByteArray written =
                    t == 1 ? card.track1 : card.track2.value_or(QByteArray());
                // A retry of the same frame may race the success of its
                // card still on the line; f-twice checks that no second
                // card comes of it.
                const bool retryRacingItsSuccess =
                    card.fate == Fate::InFlight && command == m_lastFrame;
                if (card.epoch[t - 1] == m_epoch[t - 1] && card.stepping[t - 1] &&
                    written == value && !retryRacingItsSuccess &&
                    (card.fate == Fate::Delivered || card.fate == Fate::InFlight)) {
                    Report(
                        "f-step",
                        QStringLiteral("track %1 \"%2\" is sent again though the device wrote it "
                                       "already (%3)")
                            .arg(t)
                            .arg(Printable(value), QString::fromLatin1(FateName(card.fate))));
                    break;
                }
            }
        }
    }

    // --- Checks after every step ---

    void CheckAfterStep() {
        CheckLog();
        if (!m_live) {
            const std::string key = m_endKey;
            const QString after =
                QStringLiteral(" after %1").arg(QString::fromLatin1(m_endText.c_str()));
            if (m_d->Armed()) Report("c-armed-" + key, QStringLiteral("still armed") + after);
            if (m_d->WaitRunning())
                Report("c-wait-" + key, QStringLiteral("wait timer runs") + after);
            if (m_d->HoldRunning())
                Report("c-hold-" + key, QStringLiteral("hold timer runs") + after);
        }
        if (m_d->ReplyBufferSize() > kReplyBufferBound)
            Report(
                "e-buffer",
                QStringLiteral("the reply buffer holds %1 hex digits").arg(m_d->ReplyBufferSize()));
    }

    // The operator checks the cards in doubt with the device (核对): a card
    // the device wrote after the program was killed reads back its data,
    // and is found written and saved then, once (the first listed card of
    // its data); any other is found not written. A card found written is
    // in the saved logs from here on, in its place.
    void CheckCardsInDoubt() {
        std::vector<bool> claimed(m_device.journal.size(), false);
        for (const CardInDoubt& card : m_d->ledger.InDoubt()) {
            std::size_t found = m_device.journal.size();
            for (std::size_t i = 0; i < m_device.journal.size(); ++i) {
                if (!claimed[i] && m_device.journal[i].fate == Fate::Crashed &&
                    EntriesOf(m_device.journal[i]) == card.entries) {
                    found = i;
                    break;
                }
            }
            if (found == m_device.journal.size()) {
                if (const Outcome settled = m_d->ledger.FoundNotWritten(card.card); !settled.ok())
                    Report("g-check", settled.failure().Line());
                continue;
            }
            claimed[found] = true;
            if (const Outcome settled = m_d->ledger.FoundWritten(card.card); !settled.ok()) {
                Report("g-check", settled.failure().Line());
                continue;
            }
            QString savedTo;
            if (const Outcome saved =
                    m_d->ledger.SaveWritten(LogsBeside(m_d->ledger.Path()),
                                            QDateTime::currentDateTime(), LogFileName, &savedTo);
                !saved.ok() || savedTo.isEmpty()) {
                Report("g-check", QStringLiteral("a card found written was not saved"));
                continue;
            }
            m_saved << card.entries;
            m_device.journal[found].fate = Fate::Delivered;
        }
        if (!m_d->ledger.InDoubt().isEmpty())
            Report("g-check", QStringLiteral("a card settled is still in doubt"));
    }

    void CheckLog() {
        // The saved logs (recovered at each new start), then the live log.
        const QStringList log = m_saved + m_d->panel.log;
        // Every delivered card is logged in order; an optional one may be
        // logged or not. Matched by a small search, since an optional card and
        // a delivered one may carry the same data.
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
        const bool ok = matches(0, 0);
        for (const WrittenCard& card : journal) {
            if (card.fate == Fate::Crashed && !m_maybe.contains(EntriesOf(card)))
                Report("g-maybe",
                       QStringLiteral("the device wrote %1 after the program was killed, but the "
                                      "may-be-written list does not hold it")
                           .arg(EntriesOf(card).join(QLatin1String(", "))));
        }
        if (ok) return;
        QString text =
            QStringLiteral("the cards written are not the cards logged\n    device wrote:");
        for (const WrittenCard& card : m_device.journal)
            text += QStringLiteral("\n      %1 (%2)")
                        .arg(EntriesOf(card).join(QLatin1String(", ")),
                             QString::fromLatin1(FateName(card.fate)));
        text += QStringLiteral("\n    log:");
        for (const QString& entry : log) text += QStringLiteral("\n      ") + entry;
        Report("a-log", text);
    }

    std::vector<std::string> m_ignore;
    QTemporaryDir m_dir;
    // In memory where the system has it: the syncs cost nothing there, and
    // a kill keeps every byte written just as a disk does.
    QTemporaryDir m_ledgerDir{QDir(QStringLiteral("/dev/shm")).exists()
                                  ? QStringLiteral("/dev/shm/kx-model-XXXXXX")
                                  : QDir::tempPath() + QStringLiteral("/kx-model-XXXXXX")};
    std::unique_ptr<SessionDriver> m_d;
    QStringList m_saved;         // cards the new starts saved, in order
    QList<QStringList> m_maybe;  // cards the new starts listed as may be written
    DeviceModel m_device;
    // Commands the session sent that wait in the window's queue, with what
    // the test knew of them when they were sent.
    struct Untaken {
        QString command;
        int op = 0;
        int epoch[2] = {0, 0};
        bool stepping[2] = {false, false};
    };
    std::vector<Untaken> m_untaken;
    Kind m_lastKind = Kind::Status;  // the last event but answers arriving
    FileState m_files[2];
    int m_epoch[2] = {0, 0};
    int m_fileSerial = 0;

    Op m_op, m_pendingOp;
    int m_opSerial = 0;
    std::map<int, int> m_counts;  // the cards each write may make
    bool m_live = false;
    std::string m_endKey = "start";
    std::string m_endText = "nothing started yet";

    // The step in progress.
    std::vector<Violation> m_found;
    QStringList m_sentNow;
    qsizetype m_processed = 0;
    bool m_liveAtStart = false;
    bool m_press = false;
    int m_framesAllowed = 0;
    QString m_lastFrame;  // the last write frame sent
    bool m_successNow = false;
};

// ---------------------------------------------------------------------------
// The generator of events.

// Families of events KX_MODEL_ONLY may pick; swipes, whole answers and hold
// expiries are always in.
const char* const kFamilies[] = {"regular", "runs",   "files", "read",  "reset", "status", "ticks",
                                 "late",    "pieces", "noise", "flood", "close", "crash"};

QString Number(Rng& rng) {
    static const char* const prefixes[] = {"NO.", "K", "卡", ""};
    const int width = rng.Between(2, 4);
    int value = rng.Below(10);
    for (int i = 1; i < width; ++i) value = value * 10 + rng.Below(10);
    if (rng.Chance(20)) value = static_cast<int>(std::pow(10, width)) - rng.Between(1, 3);
    return QString::fromUtf8(prefixes[rng.Below(4)]) +
           QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString Typed(Rng& rng) {
    static const char* const words[] = {"AB", "12", "卡号", "X9", "磁卡", "7"};
    QString text;
    const int n = rng.Between(1, 3);
    for (int i = 0; i < n; ++i) text += QString::fromUtf8(words[rng.Below(6)]);
    return text;
}

QByteArray DataFile(Rng& rng, char letter) {
    QByteArray file;
    if (rng.Chance(10)) file += "\xEF\xBB\xBF";
    const int lines = rng.Between(1, 5);
    const QByteArray end = rng.Chance(50) ? "\n" : "\r\n";
    for (int i = 1; i <= lines; ++i) {
        if (i > 1) file += end;
        if (rng.Chance(25)) {
            file += rng.Chance(50) ? "" : "  ";
            continue;
        }
        QByteArray record = letter + QByteArray::number(i);
        switch (rng.Below(10)) {
            case 0:
                record += ToCp936(QStringLiteral("卡"));
                break;
            case 1:
                record +=
                    "\x1D"
                    "7";
                break;
            case 2:
                record +=
                    "\x1B"
                    "8";
                break;
            case 3:
                record += "-" + QByteArray::number(rng.Below(1000));
                break;
            default:
                break;
        }
        if (rng.Chance(15)) record = " " + record + "\t";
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
            w.track[t].text = Typed(rng);
        }
    } else if (kind == 1) {
        w.kind = QStringLiteral("consecutive");
        w.runCount = rng.Between(1, 5);
        for (int t = 0; t < 2; ++t) {
            if ((tracks >> t & 1) == 0) continue;
            w.track[t].ticked = true;
            w.track[t].autoIncrement = tracks != 3 || t == 1 || rng.Chance(75);
            w.track[t].step = rng.Between(1, 3);
            w.track[t].text =
                t == 0 && tracks == 3 && rng.Chance(30) ? QStringLiteral("ABC") : Number(rng);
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
            // A consecutive number beside the file, on the other track.
            TrackSetup& other = w.track[tracks == 1 ? 1 : 0];
            other.ticked = true;
            other.autoIncrement = true;
            other.text = tracks == 2 && rng.Chance(40) ? QStringLiteral("ABC") : Number(rng);
        }
    }
    return w;
}

class Generator {
  public:
    Generator(std::uint64_t seed, std::set<std::string> families)
        : m_rng(seed), m_families(std::move(families)) {}

    Event Next() {
        for (;;) {
            Event e;
            const int pick = m_rng.Below(100);
            if (pick < 12) {
                const int kind = m_rng.Below(3);
                const char* family = kind == 0 ? "regular" : kind == 1 ? "runs" : "files";
                if (!Has(family)) continue;
                e.kind = Kind::Write;
                if (m_rng.Chance(20)) {
                    e.write.asItStands = true;
                    if (m_rng.Chance(50)) {
                        e.write.retype = m_rng.Between(1, 2);
                        e.write.retyped = m_rng.Chance(50) ? Number(m_rng) : Typed(m_rng);
                    }
                } else {
                    e.write = GenWrite(m_rng, kind);
                }
            } else if (pick < 15) {
                if (!Has("read")) continue;
                e.kind = Kind::Read;
                e.n = m_rng.Between(1, 3);
            } else if (pick < 18) {
                if (!Has("reset")) continue;
                e.kind = Kind::Reset;
            } else if (pick < 22) {
                if (!Has("status")) continue;
                e.kind = Kind::Status;
            } else if (pick < 30) {
                if (!Has("ticks")) continue;
                e.kind = Kind::Ticks;
                e.n = m_rng.Chance(80) ? 1 : m_rng.Between(2, 21);
            } else if (pick < 32) {
                if (!Has("late")) continue;
                e.kind = Kind::WaitOut;
            } else if (pick < 40) {
                e.kind = Kind::Hold;
            } else if (pick < 54) {
                e.kind = Kind::Swipe;
                e.flag = m_rng.Chance(20);
                e.n = m_rng.Between(1, 999);
                // From the number drawn, so the seeds keep their sequences.
                e.twice = e.n % 6 == 0;
                e.races = e.n % 5 == 0;
            } else if (pick < 68) {
                e.kind = Kind::Whole;
            } else if (pick < 73) {
                if (!Has("pieces")) continue;
                e.kind = Kind::Piece;
                e.n = m_rng.Between(1, 3);
            } else if (pick < 78) {
                if (!Has("pieces")) continue;
                e.kind = Kind::Gap;
                e.n = m_rng.Between(1, 2);
            } else if (pick < 83) {
                if (!Has("noise")) continue;
                e.kind = Kind::Garbage;
                // Never p, q or r: garbage must not spell a reply marker.
                static const char kBytes[] = "\x1B\x1D\x55\x00\xFF\x3F\x1C\x73\x0A\x41\x30";
                const int n = m_rng.Between(1, 6);
                for (int i = 0; i < n; ++i)
                    e.bytes += kBytes[m_rng.Below(static_cast<int>(sizeof kBytes) - 1)];
            } else if (pick < 88) {
                if (!Has("noise")) continue;
                e.kind = Kind::Stray;
            } else if (pick < 90) {
                if (!Has("flood")) continue;
                e.kind = Kind::Flood;
                e.n = 3000;
            } else if (pick < 91) {
                if (!Has("close")) continue;
                e.kind = Kind::Close;
            } else if (pick < 92) {
                if (!Has("close")) continue;
                e.kind = Kind::LineLost;
            } else if (pick < 96) {
                if (!Has("close")) continue;
                e.kind = Kind::Reopen;
            } else if (pick < 98) {
                if (!Has("crash")) continue;
                e.kind = Kind::Crash;
                e.flag = m_rng.Chance(50);
                e.n = m_rng.Between(1, 999);
            } else {
                if (!Has("files")) continue;
                e.kind = Kind::FileChange;
                e.n = m_rng.Between(1, 2);
            }
            return e;
        }
    }

  private:
    bool Has(const char* family) const { return m_families.count(family) != 0; }
    Rng m_rng;
    std::set<std::string> m_families;
};

// ---------------------------------------------------------------------------
// Running, replaying and shrinking.

struct Failure {
    int step = 0;  // 1-based, the failing event
    Violation violation;
};

std::optional<Failure> Replay(const std::vector<Event>& events,
                              const std::vector<std::string>& ignore) {
    World world(ignore);
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (std::optional<Violation> v = world.Apply(events[i]))
            return Failure{static_cast<int>(i) + 1, *v};
    }
    return std::nullopt;
}

// Delta debugging: drops chunks of events as long as the sequence still
// fails with the same tag first.
std::vector<Event> Shrink(std::vector<Event> events, const std::string& tag,
                          const std::vector<std::string>& ignore) {
    auto failsAlike = [&](const std::vector<Event>& list) {
        const std::optional<Failure> f = Replay(list, ignore);
        return f && f->violation.tag == tag;
    };
    std::size_t chunks = 2;
    int budget = 1500;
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
    // Keep only the events up to the failure.
    if (const std::optional<Failure> f = Replay(events, ignore))
        events.resize(static_cast<std::size_t>(f->step));
    return events;
}

std::string Story(const std::vector<Event>& events) {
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

// Seeds that once found a fault, run on top of the first KX_MODEL_SEEDS so
// what they found stays mended: 1823 put line noise onto a card (step 61).
constexpr int kFoundSeeds[] = {1823};

std::vector<int> SeedsToRun(int first) {
    std::vector<int> seeds;
    for (const std::string& seed : SplitList(std::getenv("KX_MODEL_SEED_LIST")))
        seeds.push_back(std::atoi(seed.c_str()));
    if (!seeds.empty()) return seeds;
    for (int seed = 1; seed <= first; ++seed) seeds.push_back(seed);
    for (const int found : kFoundSeeds) {
        if (found > first) seeds.push_back(found);
    }
    return seeds;
}

TEST(CardModel, RandomSequencesKeepEveryInvariant) {
    const std::vector<int> seeds = SeedsToRun(EnvNumber("KX_MODEL_SEEDS", 16));
    const int count = static_cast<int>(seeds.size());
    const int total = EnvNumber("KX_MODEL_STEPS", count * 1000);
    const int steps = std::max(1, total / count);
    const std::vector<std::string> ignore = SplitList(std::getenv("KX_MODEL_IGNORE"));
    std::set<std::string> families;
    for (const std::string& family : SplitList(std::getenv("KX_MODEL_ONLY")))
        families.insert(family);
    if (families.empty()) families.insert(std::begin(kFamilies), std::end(kFamilies));

    long eventsRun = 0;
    for (const int seed : seeds) {
        Generator generator(static_cast<std::uint64_t>(seed), families);
        World world(ignore);
        std::vector<Event> events;
        for (int step = 1; step <= steps; ++step) {
            events.push_back(generator.Next());
            ++eventsRun;
            const std::optional<Violation> v = world.Apply(events.back());
            if (!v) continue;
            const std::vector<Event> shrunk = Shrink(events, v->tag, ignore);
            const std::optional<Failure> again = Replay(shrunk, ignore);
            ADD_FAILURE() << "seed " << seed << ", step " << step << " (" << eventsRun
                          << " events run in all): [" << v->tag << "] " << v->text << "\nevents:\n"
                          << Story(events) << "shortened to " << shrunk.size() << " events:\n"
                          << Story(shrunk) << "which end with: "
                          << (again ? "[" + again->violation.tag + "] " + again->violation.text
                                    : std::string("(no failure on replay)"));
            return;
        }
    }
}

}  // namespace
}  // namespace kx518
