#include "operations/CardLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "operations/CardDisk.h"
#include "operations/CardLedgerFormat.h"
#include "operations/CardLogFile.h"
#include "operations/CardLogRules.h"
#include "operations/CardTexts.h"

namespace kx518 {

using namespace ledger;

namespace {

LedgerTrace& Trace() {
    static LedgerTrace trace;
    return trace;
}
std::atomic<int>& ForcedSyncFailure() {
    static std::atomic<int> failure{0};
    return failure;
}
std::atomic<bool>& SyncsInline() {
    static std::atomic<bool> syncsInline{false};
    return syncsInline;
}

int SyncData(int fd, std::uint64_t records) {
    TraceLedgerStep("sync");
    int failure = Disk().Sync(fd);
    if (failure == 0) failure = ForcedSyncFailure().load();
    if (failure == 0) {
        for (std::uint64_t record = 0; record < records; ++record) TraceLedgerStep("synced");
    }
    return failure;
}

}  // namespace

// One thread for the ledger's syncs, started at the first record: a thread
// made for each record would cost more than its sync. Records are counted
// as they are appended and as their sync is asked for; the thread syncs the
// file once for every record appended by then and counts them synced, the
// first failure kept until it is asked for. The fault tests have the syncs
// made where they are asked for, with no thread.
class CardLedger::Syncer {
  public:
    Syncer() : m_inline(SyncsInline().load()) {
        if (!m_inline) m_thread = std::thread([this] { Run(); });
    }
    ~Syncer() {
        {
            std::lock_guard<std::mutex> held(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    // A record of fd's was appended; its sync begins now, or once asked for.
    void Appended(int fd, bool syncNow) {
        {
            std::lock_guard<std::mutex> held(m_lock);
            m_fd = fd;
            ++m_appended;
        }
        if (syncNow) Ask();
    }
    // A sync failed, and nobody has been told yet.
    bool Failed() {
        std::lock_guard<std::mutex> held(m_lock);
        return m_failure != 0;
    }
    // Begins the sync of every record appended.
    void Ask() {
        std::unique_lock<std::mutex> held(m_lock);
        AskLocked(held);
    }
    bool Settled() {
        std::unique_lock<std::mutex> held(m_lock);
        AskLocked(held);
        return m_synced == m_appended;
    }
    // Waits until every record appended is through its sync.
    void WaitIdle() {
        std::unique_lock<std::mutex> held(m_lock);
        WaitIdleLocked(held);
    }
    // WaitIdle; then 0, or the errno of the first sync that failed since
    // the last call.
    int Settle() {
        std::unique_lock<std::mutex> held(m_lock);
        WaitIdleLocked(held);
        return std::exchange(m_failure, 0);
    }

  private:
    void WaitIdleLocked(std::unique_lock<std::mutex>& held) {
        AskLocked(held);
        m_changed.wait(held, [this] { return m_synced == m_appended; });
    }
    void AskLocked(std::unique_lock<std::mutex>& held) {
        if (m_asked == m_appended) return;
        m_asked = m_appended;
        if (m_inline) {
            SyncLocked(held);
            return;
        }
        m_changed.notify_all();
    }
    // Every record appended by now is in the file: one sync holds them all.
    void SyncLocked(std::unique_lock<std::mutex>& held) {
        const std::uint64_t upTo = m_appended;
        const std::uint64_t records = upTo - m_synced;
        const int fd = m_fd;
        held.unlock();
        const int failure = SyncData(fd, records);
        held.lock();
        if (m_failure == 0) m_failure = failure;
        m_synced = upTo;
        m_changed.notify_all();
    }
    void Run() {
        std::unique_lock<std::mutex> held(m_lock);
        while (true) {
            m_changed.wait(held, [this] { return m_stop || m_synced < m_asked; });
            if (m_synced >= m_asked) return;  // stopped, nothing asked for left
            SyncLocked(held);
        }
    }

    const bool m_inline;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_fd = -1;
    std::uint64_t m_appended = 0;  // records appended
    std::uint64_t m_asked = 0;     // of those, whose sync was asked for
    std::uint64_t m_synced = 0;    // of those, through their sync
    int m_failure = 0;
    bool m_stop = false;
    std::thread m_thread;  // last: starts once the rest is made
};

void SetLedgerTraceForTesting(LedgerTrace trace) {
    Trace() = std::move(trace);
}
void TraceLedgerStep(const char* step) {
    if (Trace()) Trace()(step);
}
void SetLedgerSyncFailureForTesting(int savedErrno) {
    ForcedSyncFailure() = savedErrno;
}
void SetLedgerSyncsInlineForTesting(bool inlineSyncs) {
    SyncsInline() = inlineSyncs;
}

CardLedger::CardLedger(QString path) : m_path(std::move(path)) {}

CardLedger::~CardLedger() {
    Close();
}

void CardLedger::Close() {
    // A sync still running needs the descriptor; a failure it had stays for
    // Settle to say.
    if (m_syncer) m_syncer->WaitIdle();
    if (m_fd >= 0) Disk().Close(m_fd);
    m_fd = -1;
}

Outcome CardLedger::Begin() {
    // A new, empty ledger: its header and its name are on the disk before
    // the first record goes in.
    Close();
    const QString folder = QFileInfo(m_path).absolutePath();
    if (const int failure = DiskMakeFolders(folder); failure != 0)
        return SystemFailure(QStringLiteral("create"), folder, failure);
    const QByteArray name = QFile::encodeName(m_path);
    int fd = -1;
    if (const int failure = Disk().Open(name, O_RDWR | O_APPEND | O_CREAT | O_EXCL, 0600, &fd);
        failure != 0)
        return SystemFailure(QStringLiteral("create"), m_path, failure);
    int failure = DiskWriteAll(fd, QByteArray(kHeader, kHeaderSize));
    if (failure == 0) failure = Disk().Sync(fd);
    if (failure == 0) failure = DiskSyncFolderOf(m_path);
    struct stat info {};
    if (failure == 0) failure = Disk().StatOpen(fd, &info);
    if (failure != 0) {
        Disk().Close(fd);
        Disk().Remove(name);
        return SystemFailure(QStringLiteral("create"), m_path, failure);
    }
    Adopt(fd, kHeaderSize, info);
    return {};
}

QByteArray CardLedger::HeldRecords() const {
    QByteArray records(kHeader, kHeaderSize);
    for (const auto& card : m_sent) {
        records += SentRecord(card.first, card.second);
        if (m_written.count(card.first) > 0) records += Record('W', card.first);
    }
    for (const auto& save : m_saving) records += FileRecords('P', save.second);
    for (const auto& list : m_listing) {
        if (m_told.count(list.first) == 0) {
            // Still to be looked at by a start: as its file holds them.
            records += FileRecords('Q', list.second);
            continue;
        }
        // Told: only its cards still in doubt matter, and a list without
        // any is over.
        const LedgerFile held = InDoubtOf(list.second);
        if (held.cards.empty()) continue;
        records += FileRecords('Q', held) + Record('T', held.id);
    }
    return records;
}

Outcome CardLedger::WriteAnew(bool replaceOldFile) {
    // The new file is whole and on the disk before it takes the ledger's
    // name; until then the old one (if any) stands as it was.
    Close();
    const QString next = m_path + QStringLiteral(".new");
    const QByteArray nextName = QFile::encodeName(next);
    const QByteArray name = QFile::encodeName(m_path);
    const QByteArray bytes = HeldRecords();
    if (const int failure = DiskMakeFolders(QFileInfo(m_path).absolutePath()); failure != 0)
        return SystemFailure(QStringLiteral("create"), m_path, failure);
    int fd = -1;
    if (const int failure = Disk().Open(nextName, O_RDWR | O_APPEND | O_CREAT | O_TRUNC, 0600, &fd);
        failure != 0)
        return SystemFailure(QStringLiteral("write"), next, failure);
    int failure = DiskWriteAll(fd, bytes);
    if (failure == 0) failure = Disk().Sync(fd);
    struct stat info {};
    if (failure == 0) failure = Disk().StatOpen(fd, &info);
    if (failure != 0) {
        Disk().Close(fd);
        Disk().Remove(nextName);
        return SystemFailure(QStringLiteral("write"), next, failure);
    }
    // Whatever stands at the path now is not this ledger: it is kept, unread.
    struct stat there {};
    if (!replaceOldFile && Disk().Stat(name, &there) == 0) {
        const QString aside = DiskAsideName(m_path, QStringLiteral("replaced"));
        if (const int moved = Disk().Rename(name, QFile::encodeName(aside)); moved != 0) {
            Disk().Close(fd);
            Disk().Remove(nextName);
            return SystemFailure(QStringLiteral("put aside"), m_path, moved);
        }
    }
    if (const int renamed = Disk().Rename(nextName, name); renamed != 0) {
        Disk().Close(fd);
        Disk().Remove(nextName);
        return SystemFailure(QStringLiteral("replace"), m_path, renamed);
    }
    DiskSyncFolderOf(m_path);
    Adopt(fd, bytes.size(), info);
    return {};
}

void CardLedger::Adopt(int fd, qint64 whole, const struct stat& info) {
    m_fd = fd;
    m_whole = whole;
    m_cutPending = false;
    m_known = true;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_read = true;
}

Outcome CardLedger::StillItself() {
    if (m_fd < 0) return Reestablish();
    // The open file against the one at the path: a file removed, moved away
    // or replaced takes no more records, as nothing would ever read them.
    struct stat open {
    }, there{};
    const int failure = Disk().StatOpen(m_fd, &open);
    const int lookedUp = Disk().Stat(QFile::encodeName(m_path), &there);
    if (failure == 0 && lookedUp == 0 && open.st_nlink > 0 && open.st_dev == there.st_dev &&
        open.st_ino == there.st_ino)
        return {};
    if (failure != 0) return SystemFailure(QStringLiteral("look at"), m_path, failure);
    if (lookedUp != 0 && lookedUp != ENOENT)
        return SystemFailure(QStringLiteral("look at"), m_path, lookedUp);
    // The cards it held go into a new ledger at the path now, or with a
    // later record; the writing stops either way, so the operator hears it.
    Close();
    const Outcome anew = WriteAnew(false);
    return Failure{QStringLiteral("write to"), m_path, texts::LedgerNotItself(anew.ok())};
}

Outcome CardLedger::Reestablish() {
    // Never read: whatever is there is read first (its cards are another
    // start's to recover; this run records on after them).
    if (!m_read) {
        LedgerContents ignored;
        return Open(&ignored);
    }
    // This ledger's own file, closed after a failure: opened again.
    struct stat there {};
    if (m_known && Disk().Stat(QFile::encodeName(m_path), &there) == 0 &&
        there.st_dev == m_device && there.st_ino == m_inode && there.st_nlink > 0) {
        int fd = -1;
        if (const int failure = Disk().Open(QFile::encodeName(m_path), O_RDWR | O_APPEND, 0, &fd);
            failure != 0)
            return SystemFailure(QStringLiteral("open"), m_path, failure);
        m_fd = fd;
        m_cutPending = true;  // back to the last whole record
        return {};
    }
    return WriteAnew(false);
}

Outcome CardLedger::Append(const QByteArray& records) {
    // A sync that failed before makes this record no safer: it is said here,
    // should nobody have asked for it yet.
    if (m_syncer && m_syncer->Failed()) {
        if (Outcome synced = Settle(); !synced.ok()) return synced;
    }
    if (Outcome same = StillItself(); !same.ok()) return same;
    if (m_cutPending) {
        if (const int failure = Disk().Truncate(m_fd, m_whole); failure != 0)
            return SystemFailure(QStringLiteral("cut back"), m_path, failure);
        m_cutPending = false;
    }
    if (const int failure = DiskWriteAll(m_fd, records); failure != 0) {
        // A record cut short (a full disk) would be glued to the next one:
        // the file goes back to its last whole record, now or before the
        // next record.
        m_cutPending = Disk().Truncate(m_fd, m_whole) != 0;
        return SystemFailure(QStringLiteral("append to"), m_path, failure);
    }
    m_whole += records.size();
    TraceLedgerStep("append");
    // The window's thread does not wait for the disk: a sync running (the
    // card's "written" before the next card's "sent") is followed by one
    // more, and whoever waits waits for both.
    if (!m_syncer) m_syncer = std::make_unique<Syncer>();
    m_unsettled = true;
    m_syncer->Appended(m_fd, m_holds == 0);
    return {};
}

Outcome CardLedger::Sent(const QStringList& entries, std::uint64_t* card) {
    const std::uint64_t number = m_nextCard;
    if (Outcome appended = Append(SentRecord(number, entries)); !appended.ok()) return appended;
    ++m_nextCard;
    m_sent[number] = entries;
    m_open.insert(number);
    *card = number;
    return {};
}

Outcome CardLedger::Written(std::uint64_t card) {
    // The device wrote it: kept so before the record, which may fail.
    if (m_open.erase(card) > 0) m_written.insert(card);
    return Append(Record('W', card));
}

Outcome CardLedger::NotWritten(std::uint64_t card) {
    if (m_open.erase(card) > 0) m_sent.erase(card);
    return Append(Record('N', card));
}

void CardLedger::ReleaseSyncs() {
    if (--m_holds == 0 && m_syncer) m_syncer->Ask();
}

bool CardLedger::Settled() const {
    TraceLedgerStep("ask");
    return !m_syncer || m_syncer->Settled();
}

Outcome CardLedger::Settle() {
    if (!m_unsettled) return {};
    TraceLedgerStep("wait");
    m_unsettled = false;
    if (const int failure = m_syncer->Settle(); failure != 0)
        return SystemFailure(QStringLiteral("sync"), m_path, failure);
    // Synced into the file at the path still: a file removed since the
    // records went in would take them along, and what waits for them (a
    // frame to the device) must not go on.
    return StillItself();
}

QStringList CardLedger::LinesOf(const std::vector<std::uint64_t>& cards) const {
    QStringList lines;
    for (const std::uint64_t card : cards) {
        if (const auto sent = m_sent.find(card); sent != m_sent.end()) lines << sent->second;
    }
    return lines;
}

std::vector<std::uint64_t> CardLedger::Saveable() const {
    // A card an unconfirmed save names waits until a start has looked at
    // that file: it may hold the card already.
    std::set<std::uint64_t> cards = m_written;
    for (const auto& save : m_saving) {
        for (const std::uint64_t card : save.second.cards) cards.erase(card);
    }
    return {cards.begin(), cards.end()};
}

QList<QStringList> CardLedger::UnsavedCards() const {
    QList<QStringList> cards;
    for (const std::uint64_t card : Saveable()) cards << m_sent.at(card);
    return cards;
}

QStringList CardLedger::UnsavedLines() const {
    return LinesOf(Saveable());
}

QList<QStringList> CardLedger::OpenCards() const {
    QList<QStringList> cards;
    for (const std::uint64_t card : m_open) cards << m_sent.at(card);
    return cards;
}

std::vector<LedgerFile> CardLedger::Unconfirmed() const {
    std::vector<LedgerFile> files;
    for (const auto& save : m_saving) files.push_back(save.second);
    for (const auto& list : m_listing) files.push_back(list.second);
    return files;
}

std::vector<LedgerFile> CardLedger::ListsInDoubt(std::vector<bool>* told) const {
    std::vector<LedgerFile> files;
    if (told) told->clear();
    for (const auto& list : m_listing) {
        const LedgerFile file = InDoubtOf(list.second);
        if (file.cards.empty()) continue;
        files.push_back(file);
        if (told) told->push_back(m_told.count(list.first) > 0);
    }
    return files;
}

LedgerFile CardLedger::InDoubtOf(const LedgerFile& list) const {
    LedgerFile held = list;
    held.cards.erase(std::remove_if(held.cards.begin(), held.cards.end(),
                                    [this](std::uint64_t card) { return !IsInDoubt(card); }),
                     held.cards.end());
    return held;
}

QList<CardInDoubt> CardLedger::InDoubt() const {
    QList<CardInDoubt> cards;
    for (const std::uint64_t card : m_doubt) cards << CardInDoubt{card, m_sent.at(card)};
    return cards;
}

Outcome CardLedger::Found(char kind, std::uint64_t card) {
    if (!IsInDoubt(card))
        return Failure{QStringLiteral("settle"), QStringLiteral("card %1").arg(card),
                       QStringLiteral("the card is not in doubt")};
    if (Outcome appended = Append(Record(kind, card)); !appended.ok()) return appended;
    // On the disk before the operator acts on it: a card found not written
    // may be written again next, and must never be found in doubt then.
    if (Outcome synced = Settle(); !synced.ok()) return synced;
    m_doubt.erase(card);
    m_open.erase(card);
    if (kind == 'F') {
        m_written.insert(card);
    } else {
        m_sent.erase(card);
    }
    return {};
}

Outcome CardLedger::FoundWritten(std::uint64_t card) {
    return Found('F', card);
}

Outcome CardLedger::FoundNotWritten(std::uint64_t card) {
    return Found('G', card);
}

Outcome CardLedger::Announce(char kind, const QString& path,
                             const std::vector<std::uint64_t>& cards, std::uint64_t* id) {
    LedgerFile file{m_nextFile, path, cards};
    if (Outcome appended = Append(FileRecords(kind, file)); !appended.ok()) return appended;
    // The file's bytes follow only once its announcement is on the disk.
    if (Outcome synced = Settle(); !synced.ok()) return synced;
    ++m_nextFile;
    (kind == 'P' ? m_saving : m_listing)[file.id] = file;
    *id = file.id;
    return {};
}

Outcome CardLedger::SaveWritten(const QString& folder, const QDateTime& when,
                                QString (*name)(const QDateTime&, int), QString* savedTo) {
    savedTo->clear();
    const std::vector<std::uint64_t> cards = Saveable();
    if (cards.empty()) return {};
    const QByteArray bytes = EncodeLogLines(LinesOf(cards));
    std::uint64_t id = 0;
    // A file of these very cards under this name (a start killed in an
    // earlier version's recovery) is that save, not one to make twice.
    QString found = FindSavedFile(folder, when, name, bytes);
    if (!found.isEmpty()) {
        if (Outcome announced = Announce('P', found, cards, &id); !announced.ok()) return announced;
    } else {
        const SaveResult saved = SaveCardFile(
            folder, when, bytes, name,
            [&](const QString& path) { return Announce('P', path, cards, &id); },
            [this](const QString& path) { return Reserved(path); });
        if (!saved.ok) {
            if (id != 0) static_cast<void>(Withdraw(m_saving.at(id)));
            return saved.failure;
        }
        found = saved.path;
    }
    // The file holds the cards now, whether or not its confirmation reaches
    // the disk: a start finds the file whole.
    const Outcome confirmed = Append(Record('V', id));
    for (const std::uint64_t card : cards) {
        m_written.erase(card);
        m_sent.erase(card);
    }
    m_saving.erase(id);
    *savedTo = found;
    if (!confirmed.ok()) return confirmed;
    return {};
}

Outcome CardLedger::Resolve(const std::function<QByteArray(const QStringList&)>& listBytes) {
    for (const LedgerFile& file : Unconfirmed()) {
        const bool save = m_saving.count(file.id) > 0;
        const QByteArray bytes =
            save ? EncodeLogLines(LinesOf(file.cards)) : listBytes(LinesOf(file.cards));
        // A list told was whole when the operator read of it; its cards in
        // doubt are held in the ledger, whatever became of the file.
        if (!save && m_told.count(file.id) > 0) continue;
        if (DiskFileHolds(file.path, bytes)) {
            if (!save) continue;  // a list whole, still to be told
            if (Outcome confirmed = Append(Record('V', file.id)); !confirmed.ok()) return confirmed;
            for (const std::uint64_t card : file.cards) {
                if (m_written.erase(card) > 0) m_sent.erase(card);
            }
            m_saving.erase(file.id);
            continue;
        }
        // Cut short by a kill: gone, and its cards held as before.
        if (Outcome withdrawn = Withdraw(file); !withdrawn.ok()) return withdrawn;
    }
    return {};
}

Outcome CardLedger::ListOpen(const QString& folder, const QDateTime& when,
                             QString (*name)(const QDateTime&, int),
                             const std::function<QByteArray(const QStringList&)>& listBytes,
                             LedgerFile* listed) {
    *listed = LedgerFile{};
    std::set<std::uint64_t> unlisted = m_open;
    for (const auto& list : m_listing) {
        for (const std::uint64_t card : list.second.cards) unlisted.erase(card);
    }
    if (unlisted.empty()) return {};
    const std::vector<std::uint64_t> cards(unlisted.begin(), unlisted.end());
    const QByteArray bytes = listBytes(LinesOf(cards));
    std::uint64_t id = 0;
    if (const QString found = FindSavedFile(folder, when, name, bytes); !found.isEmpty()) {
        if (Outcome announced = Announce('Q', found, cards, &id); !announced.ok()) return announced;
        *listed = m_listing.at(id);
        return {};
    }
    const SaveResult saved = SaveCardFile(folder, when, bytes, name, [&](const QString& path) {
        return Announce('Q', path, cards, &id);
    });
    if (!saved.ok) {
        if (id != 0) static_cast<void>(Withdraw(m_listing.at(id)));
        return saved.failure;
    }
    *listed = m_listing.at(id);
    return {};
}

Outcome CardLedger::Withdraw(const LedgerFile& file) {
    // The file goes first: a withdrawal on the disk beside a file that
    // stayed would leave its cards in it and have them saved again. Until
    // the withdrawal is on the disk the name stays this file's, so no other
    // save takes it.
    const int removed = Disk().Remove(QFile::encodeName(file.path));
    if (removed != 0 && removed != ENOENT)
        return SystemFailure(QStringLiteral("remove"), file.path, removed);
    if (Outcome withdrawn = Append(Record('X', file.id)); !withdrawn.ok()) return withdrawn;
    if (Outcome synced = Settle(); !synced.ok()) return synced;
    // file may be the entry erased here: its number is taken first.
    const std::uint64_t id = file.id;
    m_saving.erase(id);
    m_listing.erase(id);
    m_told.erase(id);
    return {};
}

bool CardLedger::Reserved(const QString& path) const {
    for (const auto* files : {&m_saving, &m_listing}) {
        for (const auto& file : *files) {
            if (file.second.path == path) return true;
        }
    }
    return false;
}

Outcome CardLedger::Told(std::uint64_t list) {
    // Told: the file was whole when the operator read of it. Its cards stay
    // in doubt until a check settles them; a start that finds the list
    // untold (this record lost) looks at its file once more.
    if (m_listing.count(list) == 0 || m_told.count(list) > 0) return {};
    m_told.insert(list);
    return Append(Record('T', list));
}

Outcome CardLedger::ToldAndLetGo(std::uint64_t list) {
    if (Outcome told = Told(list); !told.ok()) return told;
    const auto listed = m_listing.find(list);
    if (listed == m_listing.end()) return {};
    for (const std::uint64_t card : std::vector<std::uint64_t>(listed->second.cards)) {
        if (!IsInDoubt(card)) continue;
        if (Outcome letGo = FoundNotWritten(card); !letGo.ok()) return letGo;
    }
    return {};
}

Outcome CardLedger::Compact() {
    if (Outcome same = StillItself(); !same.ok()) return same;
    // What the last sync left undone is in the new file, whole.
    static_cast<void>(Settle());
    return WriteAnew(true);
}

}  // namespace kx518
