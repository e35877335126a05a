// A fault at every disk step of the card records. One scripted day at the
// counter (cards written, a failed swipe and its retry, a press that
// supersedes a card, a late success, a save, the save of a full log, a kill
// with a card on the device, a recovery, a way out) runs once on a disk that
// counts its operations; then once for every operation k of that count with
//   (a) operation k failing with ENOSPC, and again with EIO,
//   (b) the process dying right after operation k, what was not yet synced
//       lost (half of it left, as a torn tail),
//   (c) the ledger's file removed from under the program after operation k.
// After each, a clean start recovers (its ledger never written anew, as that
// may fail) and writes a card before it is killed, the next start recovers
// and ends the day, another start recovers, and the rules are held against the simulated device's
// own journal. Two starts check the cards in doubt with the device (核对):
// a card the device wrote and no log holds is found written and saved, any
// other found not written.
//   - every card the device wrote is in a saved log or still in doubt, and
//     a card in doubt is in a may-be-written list; a card found written is
//     in a saved log;
//   - no card stands in the saved logs more often than the device wrote it,
//     and no card's data stands in the logs and lists together more often
//     than frames with it reached the device, or once when none did (a card
//     in a log and a list both, or in two lists);
//   - whenever a card's record was refused, the operator was told.
// A failing k names itself: KX_FAULT_KIND (enospc, eio, die, remove) and
// KX_FAULT_AT replay one alone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>

#include "device/Cp936.h"
#include "operations/CardDisk.h"
#include "operations/CardLedger.h"
#include "operations/CardLogRules.h"
#include "operations/CardRecovery.h"
#include "operations/CardTexts.h"
#include "session/DeviceModel.h"
#include "session/SessionFakes.h"

namespace kx518 {
namespace {

enum class FaultKind { None, NoSpace, IoError, Die, RemoveLedger };

const char* KindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::None:
            return "none";
        case FaultKind::NoSpace:
            return "enospc";
        case FaultKind::IoError:
            return "eio";
        case FaultKind::Die:
            return "die";
        case FaultKind::RemoveLedger:
            return "remove";
    }
    return "?";
}

// The real disk, counted, with one fault at operation k. It keeps, for every
// file written through it, how much of it is synced, so that a death can
// drop what was not.
class FaultDisk : public CardDisk {
  public:
    FaultKind kind = FaultKind::None;
    int at = 0;
    int operations = 0;
    bool dead = false;
    bool faulted = false;
    QByteArray ledgerPath;
    // The ledger was removed and the program has not looked at its path
    // since: a kill now takes its records along, which nothing can prevent.
    bool removedUnseen = false;
    // Whether a running program has read the ledger: removed while none has,
    // its records are gone before any program could keep them.
    bool held = false;
    bool takenOutside = false;
    // The ledger is never written anew: what the program appends stands on
    // what the fault left.
    bool failCompaction = false;

    int Open(const QByteArray& path, int flags, mode_t mode, int* fd) override {
        if (int refused = Step("Open", path); refused != 0) return refused;
        const int failure = CardDisk::Open(path, flags, mode, fd);
        if (failure == 0 && (flags & (O_WRONLY | O_RDWR)) != 0) {
            if (path == ledgerPath && (flags & O_CREAT) != 0) held = true;  // a new ledger
            m_paths[*fd] = path;
            if ((flags & O_TRUNC) != 0 || m_synced.count(path) == 0)
                m_synced[path] = (flags & O_TRUNC) != 0 ? 0 : SizeOf(path);
        }
        return After(failure);
    }
    int Write(int fd, const char* data, size_t size, size_t* done) override {
        Touch(fd);
        if (int refused = Step("Write", QByteArray::number(fd)); refused != 0) {
            // A full disk takes part of a write before it refuses the rest.
            if (!dead && size > 1) CardDisk::Write(fd, data, size / 2, done);
            *done = 0;
            return refused;
        }
        return After(CardDisk::Write(fd, data, size, done));
    }
    int Read(int fd, char* data, size_t size, size_t* done) override {
        if (int refused = Step("Read", QByteArray::number(fd)); refused != 0) return refused;
        const int failure = CardDisk::Read(fd, data, size, done);
        // Read to its end: the program holds the ledger's cards now.
        if (failure == 0 && *done == 0 && m_paths.count(fd) > 0 && m_paths.at(fd) == ledgerPath)
            held = true;
        return After(failure);
    }
    int Sync(int fd) override {
        if (int refused = Step("Sync", QByteArray::number(fd)); refused != 0) return refused;
        const int failure = CardDisk::Sync(fd);
        if (failure == 0 && m_paths.count(fd) > 0) m_synced[m_paths[fd]] = SizeOf(m_paths[fd]);
        return After(failure);
    }
    int Close(int fd) override {
        m_paths.erase(fd);
        // A descriptor is let go even by a dead or failing step.
        if (int refused = Step("Close", QByteArray::number(fd)); refused != 0) {
            CardDisk::Close(fd);
            return refused;
        }
        return After(CardDisk::Close(fd));
    }
    int Truncate(int fd, off_t size) override {
        if (int refused = Step("Truncate", QByteArray::number(fd)); refused != 0) return refused;
        return After(CardDisk::Truncate(fd, size));
    }
    int Rename(const QByteArray& from, const QByteArray& to) override {
        if (int refused = Step("Rename", from + " > " + to); refused != 0) return refused;
        if (failCompaction && to == ledgerPath) return EIO;
        const int failure = CardDisk::Rename(from, to);
        if (failure == 0) {
            if (m_synced.count(from) > 0) m_synced[to] = m_synced[from];
            m_synced.erase(from);
            for (auto& open : m_paths) {
                if (open.second == from) open.second = to;
            }
        }
        return After(failure);
    }
    int Remove(const QByteArray& path) override {
        if (int refused = Step("Remove", path); refused != 0) return refused;
        const int failure = CardDisk::Remove(path);
        if (failure == 0) m_synced.erase(path);
        return After(failure);
    }
    int SyncFolder(const QByteArray& folder) override {
        if (int refused = Step("SyncFolder", folder); refused != 0) return refused;
        return After(CardDisk::SyncFolder(folder));
    }
    int MakeFolder(const QByteArray& folder) override {
        if (int refused = Step("MakeFolder", folder); refused != 0) return refused;
        return After(CardDisk::MakeFolder(folder));
    }
    int Stat(const QByteArray& path, struct stat* info) override {
        if (int refused = Step("Stat", path); refused != 0) return refused;
        if (path == ledgerPath) removedUnseen = false;
        return After(CardDisk::Stat(path, info));
    }
    int StatOpen(int fd, struct stat* info) override {
        if (int refused = Step("StatOpen", QByteArray::number(fd)); refused != 0) return refused;
        return After(CardDisk::StatOpen(fd, info));
    }

    // A power cut: every file keeps what was synced, and half of what was
    // written after it (a torn tail).
    void Cut() {
        for (const auto& file : m_synced) {
            const qint64 size = SizeOf(file.first);
            if (size <= file.second) continue;
            ASSERT_EQ(::truncate(file.first.constData(), file.second + (size - file.second) / 2),
                      0);
        }
        m_synced.clear();
        m_paths.clear();
    }

  private:
    // A record went into the ledger after the removal. The first may have
    // been checked just before the removal came; a sound program looks
    // before the next.
    void Touch(int fd) {
        if (m_paths.count(fd) > 0 && m_paths.at(fd) == ledgerPath && ++m_writesSinceRemoval >= 2)
            removedUnseen = false;
    }
    static qint64 SizeOf(const QByteArray& path) {
        struct stat info {};
        return ::stat(path.constData(), &info) == 0 ? info.st_size : 0;
    }
    int Step(const char* what = "", const QByteArray& on = {}) {
        if (dead) return EIO;
        ++operations;
        if (qEnvironmentVariableIsSet("KX_FAULT_TRACE"))
            std::printf("%d %s %s\n", operations, what, on.constData());
        if (operations != at) return 0;
        if (kind == FaultKind::NoSpace || kind == FaultKind::IoError) {
            faulted = true;
            return kind == FaultKind::NoSpace ? ENOSPC : EIO;
        }
        return 0;
    }
    int After(int failure) {
        if (dead || operations != at) return failure;
        if (kind == FaultKind::Die) {
            dead = true;
            faulted = true;
        } else if (kind == FaultKind::RemoveLedger) {
            // Somebody else's hand: a clean-up tool, an operator tidying up.
            ::unlink(ledgerPath.constData());
            removedUnseen = true;
            m_writesSinceRemoval = 0;
            takenOutside = !held;
            faulted = true;
        }
        return failure;
    }

    std::map<int, QByteArray> m_paths;
    std::map<QByteArray, qint64> m_synced;
    int m_writesSinceRemoval = 0;
};

// The device: armed by a write frame, disarmed by a reset; a swipe writes the
// armed card into its journal.
struct Device {
    QByteArray armed;
    QList<QStringList> journal;
    // The frames that reached the device, by their cards' entries: the same
    // data sent twice is two cards that may be written.
    std::map<QString, int> frames;

    static QStringList EntriesOf(const QByteArray& bytes) {
        const model::ParsedFrame frame = model::ParseFrame(bytes);
        QStringList entries{texts::LogEntry(1, FromCp936(frame.track1))};
        if (frame.track2) entries << texts::LogEntry(2, FromCp936(*frame.track2));
        return entries;
    }
    void Take(const QString& hex) {
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        if (bytes == QByteArray::fromHex("1B30")) {
            armed.clear();
        } else if (model::ParseFrame(bytes).valid) {
            armed = bytes;
            for (const QString& entry : EntriesOf(bytes)) ++frames[entry];
        }
    }
    // Writes the armed card; false when nothing is armed.
    bool Swipe() {
        if (armed.isEmpty()) return false;
        journal << EntriesOf(armed);
        armed.clear();
        return true;
    }
    bool FailedSwipe() {
        if (armed.isEmpty()) return false;
        armed.clear();
        return true;
    }
};

// The log as the window keeps it: full at a few entries here, and saved then.
class SavingPanel : public FakePanel {
  public:
    std::function<bool()> save;
    void ApplyLogSizeRule() override {
        if (log.size() >= logLimit && save && save()) log.clear();
    }
};

class CountingRecords : public FakeRecords {
  public:
    int refused = 0;
    Outcome RecordSent(const QStringList& entries, std::uint64_t* card) override {
        return Counted(FakeRecords::RecordSent(entries, card));
    }
    Outcome RecordWritten(std::uint64_t card) override {
        return Counted(FakeRecords::RecordWritten(card));
    }

  private:
    Outcome Counted(Outcome outcome) {
        if (!outcome.ok()) ++refused;
        return outcome;
    }
};

// The line as the window's queue keeps it: a command leaves only once the
// records before it are on the disk; a sync that failed keeps it back and
// reaches the session as LedgerFailed once the event at hand is over.
class GatedLine : public FakeLine {
  public:
    std::optional<Failure> held;
    void SendCommand(const QByteArray& command) override {
        if (records != nullptr) {
            if (Outcome synced = records->Settle(); !synced.ok()) {
                held = synced.failure();
                return;
            }
        }
        FakeLine::SendCommand(command);
    }
};

// One start of the program: the ledger recovered as the window recovers it,
// the session on fakes, the log saved as the window saves it.
class Program {
  public:
    Program(const QString& folder, Device& device, const std::function<void(Program&)>& check = {})
        : m_logs(folder + QStringLiteral("/logs")),
          ledger(folder + QStringLiteral("/kx518-cards.ledger")),
          session(line, panel, records, timers, timing) {
        records.ledger = &ledger;
        line.records = &records;
        line.afterSend = [this, &device] { device.Take(line.sent.constLast()); };
        line.left = [this](const QString& command) { session.CommandLeft(command.toLatin1()); };
        timing.incompleteReplyPause = std::chrono::milliseconds(0);
        panel.logLimit = 6;
        panel.save = [this] { return Save(); };
        panel.ConnectTo(session);
        const LedgerRecovery recovery = RecoverLedger(
            ledger, {m_logs, std::nullopt}, LastWritten(ledger.Path()), MaybeWrittenFileBytes);
        // The operator reads every list at once.
        for (const ListToTell& list : recovery.lists) static_cast<void>(ledger.Told(list.id));
        panel.log << recovery.written;
        if (!recovery.writtenTo.isEmpty()) panel.log.clear();
        // Then checks the cards in doubt with the device, at some starts.
        if (check) check(*this);
    }

    bool Save() {
        QString savedTo;
        static_cast<void>(
            ledger.SaveWritten(m_logs, QDateTime::currentDateTime(), LogFileName, &savedTo));
        if (savedTo.isEmpty()) return false;
        static_cast<void>(ledger.Compact());
        panel.log.clear();
        return true;
    }
    void Exit() {
        session.ExitPressed();
        static_cast<void>(ledger.Settle());
        Save();
    }
    // The rule that whoever had a record refused heard of it.
    bool Told() const {
        if (records.refused == 0) return true;
        const QString box = texts::LedgerFailed(QString(), QString()).left(4);
        return std::any_of(panel.notices.begin(), panel.notices.end(),
                           [&](const QString& text) { return text.startsWith(box); });
    }

  private:
  public:
    const QString m_logs;
    CardLedger ledger;
    GatedLine line;
    SavingPanel panel;
    CountingRecords records;
    FakeTimers timers;
    Timing timing;
    CardSession session;
};

const QByteArray kSuccess = "1B7270";
const QByteArray kFailure = "1B7231";

class Day {
  public:
    Day(FaultKind kind, int at) {
        m_disk.kind = kind;
        m_disk.at = at;
        QDir().mkpath(m_folder.filePath(QStringLiteral("logs")));
        m_disk.ledgerPath =
            QFile::encodeName(m_folder.filePath(QStringLiteral("kx518-cards.ledger")));
        SetCardDiskForTesting(&m_disk);
        SetLedgerSyncsInlineForTesting(true);
    }
    ~Day() {
        m_program.reset();
        SetCardDiskForTesting(nullptr);
        SetLedgerSyncsInlineForTesting(false);
    }

    // The day's script; stops where the process dies.
    void Run() {
        Start();
        Program& p = *m_program;
        SetUpRun(p, QStringLiteral("NO.0001"), 20);
        Step([&] { p.session.WritePressed(); });
        Step([&] { Swipe(); });                   // NO.0001
        Step([&] { FailedSwipe(); });             // NO.0002 fails, goes out again
        Step([&] { Swipe(); });                   // NO.0002
        Step([&] { p.session.WritePressed(); });  // supersedes NO.0003's frame
        Step([&] { Swipe(); });                   // NO.0003
        Step([&] { p.Save(); });
        // A success that comes after the wait ran out: the card is logged.
        Step([&] {
            if (m_device.Swipe()) m_late = true;
            for (int tick = 0; tick < 25; ++tick) p.session.Tick();
        });
        Step([&] {
            if (std::exchange(m_late, false)) p.session.DispatchReply(kSuccess);
        });
        Step([&] { p.session.WritePressed(); });
        for (int card = 0; card < 5; ++card) Step([&] { Swipe(); });  // the log's save at six
        // Killed with a frame on the device, which writes it for nobody.
        Step([&] { p.session.WritePressed(); });
        if (m_dead) return;
        Kill();
        Start(true);
        Program& again = *m_program;
        SetUpRun(again, QStringLiteral("NO.0100"), 3);
        Step([&] { again.session.WritePressed(); });
        Step([&] { Swipe(); });
        Step([&] { Swipe(); });
        Step([&] { again.Exit(); });
    }

    // After the fault: a clean start recovers, ends the day, another start
    // recovers what that left; then the rules.
    void Finish() {
        if (m_dead) {
            m_disk.Cut();
            Kill();
        }
        m_disk.kind = FaultKind::None;
        if (m_program) m_told = m_told && m_program->Told();
        m_program.reset();
        m_ledgerTaken = m_ledgerTaken || m_disk.takenOutside;
        // The first start after the fault cannot write its ledger anew, which
        // must harm nothing.
        m_disk.failCompaction = true;
        Start(true);
        // A card more, killed before its save: the ledger as that start
        // left it must read.
        Program& p = *m_program;
        SetUpRun(p, QStringLiteral("NO.0200"), 1);
        p.session.WritePressed();
        Swipe();
        Kill();
        m_disk.failCompaction = false;
        Start();
        m_program->Exit();
        m_program.reset();
        Start();
        // What is still in doubt at the end, by its entries.
        for (const CardInDoubt& card : m_program->ledger.InDoubt()) {
            for (const QString& entry : card.entries) ++m_inDoubt[entry];
        }
        m_program.reset();
    }

    // What breaks the rules, or nothing.
    QString Broken() const {
        std::map<QString, int> device, logs, lists;
        for (const QStringList& card : m_device.journal) {
            for (const QString& entry : card) ++device[entry];
        }
        const QDir folder(m_folder.filePath(QStringLiteral("logs")));
        // Saved logs end in .txt; may-be-written lists do not, and open with
        // a line that says what they hold.
        const QRegularExpression log(QStringLiteral("^[0-9]+(-[0-9]+)?\\.txt$"));
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files)) {
            QFile read(file.filePath());
            if (!read.open(QIODevice::ReadOnly))
                return QStringLiteral("unreadable ") + file.fileName();
            const bool list = !log.match(file.fileName()).hasMatch();
            // A list names a card once for every frame that may have written
            // it; the same data twice in one list is one card in doubt.
            QSet<QString> inThisList;
            QStringList lines =
                FromCp936(read.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            if (list && !lines.isEmpty()) lines.removeFirst();
            for (const QString& line : lines) {
                if (!list) {
                    ++logs[line];
                } else if (!inThisList.contains(line)) {
                    inThisList.insert(line);
                    ++lists[line];
                }
            }
        }
        QStringList broken;
        // A list's file keeps a card once a check settled it: only what the
        // ledger still holds in doubt counts as listed, and it must be in a
        // list.
        for (const auto& doubt : m_inDoubt) {
            if (lists.count(doubt.first) == 0 && !m_ledgerTaken)
                broken << QStringLiteral("%1 in doubt in no list").arg(doubt.first);
        }
        lists = m_inDoubt;
        // A card found written is in a saved log (and, as every card, in no
        // more logs than the device wrote it); one found not written is
        // counted in none by the rules below, which hold the logs against
        // the device's own journal.
        for (const QString& entry : m_foundWritten) {
            if (logs.count(entry) == 0 && !m_ledgerTaken)
                broken << QStringLiteral("%1 found written, in no log").arg(entry);
        }
        std::map<QString, int> every = device;
        for (const auto& e : logs) every[e.first];
        for (const auto& e : lists) every[e.first];
        for (const auto& e : every) {
            const int wrote = device.count(e.first) ? device.at(e.first) : 0;
            const int logged = logs.count(e.first) ? logs.at(e.first) : 0;
            const int listed = lists.count(e.first) ? lists.at(e.first) : 0;
            if (logged < wrote && listed == 0 && !m_ledgerTaken)
                broken << QStringLiteral("lost %1").arg(e.first);
            if (logged > wrote)
                broken << QStringLiteral("%1 logged %2 times, written %3")
                              .arg(e.first)
                              .arg(logged)
                              .arg(wrote);
            const int sent = m_device.frames.count(e.first) ? m_device.frames.at(e.first) : 0;
            if (logged + listed > std::max({1, wrote, sent}))
                broken << QStringLiteral("%1 logged %2 and listed %3 times")
                              .arg(e.first)
                              .arg(logged)
                              .arg(listed);
        }
        if (!m_told) broken << QStringLiteral("a record was refused and nobody was told");
        return broken.join(QStringLiteral("; "));
    }

    int Operations() const { return m_disk.operations; }
    int FoundWritten() const { return static_cast<int>(m_foundWritten.size()); }
    int FoundNotWritten() const { return m_foundNotWritten; }
    bool Faulted() const { return m_disk.faulted; }
    bool LedgerTaken() const { return m_ledgerTaken; }

  private:
    // A numbered run of cards on track 1.
    static void SetUpRun(Program& program, const QString& first, int cards) {
        program.panel.track(1).ticked = true;
        program.panel.Type(1, first);
        program.panel.SetAutoIncrementBox(1, true);
        program.panel.runCount = QString::number(cards);
    }
    // check: the operator checks the cards in doubt with the device at this
    // start.
    void Start(bool check = false) {
        m_disk.held = false;
        std::function<void(Program&)> checking;
        if (check) checking = [this](Program& program) { Check(program); };
        m_program = std::make_unique<Program>(m_folder.path(), m_device, checking);
        m_dead = m_dead || m_disk.dead;
    }
    // Every card in doubt swiped: one the device wrote and no log holds is
    // found written (and saved, as the window saves it); any other found not
    // written. Stops where the process dies.
    void Check(Program& program) {
        for (const CardInDoubt& card : program.ledger.InDoubt()) {
            if (m_disk.dead) return;
            if (Unlogged(program, card.entries)) {
                if (!program.ledger.FoundWritten(card.card).ok()) continue;
                m_foundWritten << card.entries;
                program.panel.log << card.entries;
                static_cast<void>(program.Save());
            } else if (program.ledger.FoundNotWritten(card.card).ok()) {
                ++m_foundNotWritten;
            }
        }
    }
    // Whether the device wrote a card of these entries more often than the
    // saved logs and the log hold it.
    bool Unlogged(const Program& program, const QStringList& entries) const {
        const int wrote = static_cast<int>(m_device.journal.count(entries));
        int logged = static_cast<int>(program.panel.log.count(entries.constFirst()));
        const QRegularExpression log(QStringLiteral("^[0-9]+(-[0-9]+)?\\.txt$"));
        for (const QFileInfo& file : QDir(program.m_logs).entryInfoList(QDir::Files)) {
            if (!log.match(file.fileName()).hasMatch()) continue;
            QFile read(file.filePath());
            if (!read.open(QIODevice::ReadOnly)) continue;
            logged += static_cast<int>(FromCp936(read.readAll())
                                           .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                                           .count(entries.constFirst()));
        }
        return wrote > logged;
    }
    void Kill() {
        if (m_program) m_told = m_told && m_program->Told();
        m_program.reset();
        m_disk.held = false;
        m_ledgerTaken = m_ledgerTaken || m_disk.removedUnseen || m_disk.takenOutside;
        // A frame the device still holds is written at the next swipe.
        m_device.Swipe();
        m_dead = false;
        m_disk.dead = false;
    }
    template <typename Action>
    void Step(Action action) {
        if (m_dead) return;
        action();
        m_dead = m_disk.dead;
        if (m_dead) return;
        if (std::optional<Failure> failed = std::exchange(m_program->line.held, {}))
            m_program->session.LedgerFailed(*failed);
    }
    void Swipe() {
        if (m_device.Swipe()) m_program->session.DispatchReply(kSuccess);
    }
    void FailedSwipe() {
        if (!m_device.FailedSwipe()) return;
        m_program->session.DispatchReply(kFailure);
        m_program->timers.hold = false;
        m_program->session.ReplyHoldExpired();
    }

    QTemporaryDir m_folder{QDir(QStringLiteral("/dev/shm")).exists()
                               ? QStringLiteral("/dev/shm/kx-fault-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/kx-fault-XXXXXX")};
    FaultDisk m_disk;
    Device m_device;
    std::unique_ptr<Program> m_program;
    bool m_dead = false;
    bool m_late = false;
    bool m_told = true;
    // What the checks found written (by the first entry: cards of one
    // track), and what the last start still held in doubt.
    QStringList m_foundWritten;
    int m_foundNotWritten = 0;
    std::map<QString, int> m_inDoubt;
    // The ledger was removed and the process killed before it could see:
    // the cards held only there are beyond any program.
    bool m_ledgerTaken = false;
};

std::string RunDay(FaultKind kind, int at, int* operations = nullptr, bool* faulted = nullptr,
                   bool* taken = nullptr) {
    Day day(kind, at);
    day.Run();
    if (operations) *operations = day.Operations();
    if (faulted) *faulted = day.Faulted();
    day.Finish();
    if (taken) *taken = day.LedgerTaken();
    return day.Broken().toStdString();
}

TEST(LedgerFaults, TheDayHoldsWithoutAFault) {
    int operations = 0;
    EXPECT_EQ(RunDay(FaultKind::None, 0, &operations), "");
    EXPECT_GT(operations, 50);
    // Its checks settle a card the device wrote after the kill and one the
    // way out left unwritten.
    Day day(FaultKind::None, 0);
    day.Run();
    day.Finish();
    EXPECT_EQ(day.Broken(), QString());
    EXPECT_EQ(day.FoundWritten(), 1);
    EXPECT_EQ(day.FoundNotWritten(), 1);
}

class LedgerFaultsAtEveryStep : public ::testing::TestWithParam<FaultKind> {};

TEST_P(LedgerFaultsAtEveryStep, EveryStepHolds) {
    int total = 0;
    ASSERT_EQ(RunDay(FaultKind::None, 0, &total), "");
    int from = 1, to = total;
    if (const QByteArray only = qgetenv("KX_FAULT_AT"); !only.isEmpty()) {
        if (qgetenv("KX_FAULT_KIND") != KindName(GetParam()))
            GTEST_SKIP() << "replaying another kind";
        from = to = only.toInt();
    }
    QElapsedTimer clock;
    clock.start();
    int faulted = 0, beyond = 0;
    for (int at = from; at <= to; ++at) {
        bool hit = false, taken = false;
        const std::string broken = RunDay(GetParam(), at, nullptr, &hit, &taken);
        faulted += hit ? 1 : 0;
        beyond += taken ? 1 : 0;
        EXPECT_EQ(broken, "") << "KX_FAULT_KIND=" << KindName(GetParam()) << " KX_FAULT_AT=" << at;
    }
    std::printf(
        "%s: %d disk operations in the day, %d faults placed (%d took the ledger "
        "beyond any program), %lld ms\n",
        KindName(GetParam()), total, faulted, beyond, static_cast<long long>(clock.elapsed()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LedgerFaultsAtEveryStep,
                         ::testing::Values(FaultKind::NoSpace, FaultKind::IoError, FaultKind::Die,
                                           FaultKind::RemoveLedger),
                         [](const ::testing::TestParamInfo<FaultKind>& info) {
                             return std::string(KindName(info.param));
                         });

}  // namespace
}  // namespace kx518
