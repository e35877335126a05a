#include "operations/CardLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace kx518 {

namespace {

constexpr char kHeader[] = "KX518 card ledger 1\n";
constexpr qsizetype kHeaderSize = sizeof kHeader - 1;
// Length and checksum before each payload.
constexpr qsizetype kRecordHead = 8;
// Far above any card's entries (two tracks of at most a hundred bytes): a
// larger length is damage, not a record.
constexpr quint32 kMaxPayload = 64 * 1024;

LedgerTrace& Trace() {
    static LedgerTrace trace;
    return trace;
}
std::atomic<int>& ForcedSyncFailure() {
    static std::atomic<int> failure{0};
    return failure;
}

void PutNumber(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
quint64 TakeNumber(const QByteArray& in, qsizetype at, int bytes) {
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<quint64>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

quint32 Checksum(const QByteArray& bytes) {
    return static_cast<quint32>(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()),
                                        static_cast<uInt>(bytes.size())));
}

QByteArray Record(char kind, std::uint64_t card, const QStringList& entries) {
    QByteArray payload;
    payload += kind;
    PutNumber(payload, card, 8);
    if (kind == 'S') {
        PutNumber(payload, static_cast<quint64>(entries.size()), 4);
        for (const QString& entry : entries) {
            const QByteArray text = entry.toUtf8();
            PutNumber(payload, static_cast<quint64>(text.size()), 4);
            payload += text;
        }
    }
    QByteArray length;
    PutNumber(length, static_cast<quint64>(payload.size()), 4);
    QByteArray record = length;
    PutNumber(record, Checksum(length + payload), 4);
    return record + payload;
}

int WriteWhole(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        left -= written;
    }
    return 0;
}

int SyncFolderOf(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int failure = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return failure;
}

int SyncData(int fd, std::uint64_t records) {
    TraceLedgerStep("sync");
    int failure = ::fdatasync(fd) == 0 ? 0 : errno;
    if (failure == 0) failure = ForcedSyncFailure().load();
    if (failure == 0) {
        for (std::uint64_t record = 0; record < records; ++record) TraceLedgerStep("synced");
    }
    return failure;
}

// A file of the ledger's bytes, written whole and synced, under a new name.
int WriteNewFile(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int failure = WriteWhole(fd, bytes);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) ::unlink(name.constData());
    return failure;
}

// What reading the ledger's bytes found.
struct Parsed {
    qsizetype whole = 0;  // bytes up to the end of the last whole record
    QString damage;       // why the file cannot be trusted; empty when it can
    struct Step {
        char kind;
        std::uint64_t card;
        QStringList entries;
    };
    QList<Step> steps;
};

bool ParsePayload(const QByteArray& payload, Parsed::Step* step) {
    if (payload.size() < 9) return false;
    step->kind = payload[0];
    step->card = TakeNumber(payload, 1, 8);
    if (step->kind == 'W' || step->kind == 'N') return payload.size() == 9;
    if (step->kind != 'S' || payload.size() < 13) return false;
    const quint64 count = TakeNumber(payload, 9, 4);
    qsizetype at = 13;
    for (quint64 i = 0; i < count; ++i) {
        if (payload.size() - at < 4) return false;
        const auto length = static_cast<qsizetype>(TakeNumber(payload, at, 4));
        at += 4;
        if (payload.size() - at < length) return false;
        step->entries << QString::fromUtf8(payload.mid(at, length));
        at += length;
    }
    return at == payload.size();
}

Parsed Parse(const QByteArray& bytes) {
    Parsed parsed;
    if (!bytes.startsWith(QByteArray(kHeader, kHeaderSize))) {
        // A header cut short by a kill right after the file was made.
        if (QByteArray(kHeader, kHeaderSize).startsWith(bytes)) return parsed;
        parsed.damage = QStringLiteral("not a card ledger");
        return parsed;
    }
    qsizetype at = kHeaderSize;
    parsed.whole = at;
    while (at < bytes.size()) {
        if (bytes.size() - at < kRecordHead) break;  // torn
        const auto length = static_cast<quint32>(TakeNumber(bytes, at, 4));
        if (length > kMaxPayload) {
            parsed.damage = QStringLiteral("a record at byte %1 has an impossible length").arg(at);
            return parsed;
        }
        if (bytes.size() - at - kRecordHead < static_cast<qsizetype>(length)) break;  // torn
        const QByteArray payload = bytes.mid(at + kRecordHead, length);
        const auto stored = static_cast<quint32>(TakeNumber(bytes, at + 4, 4));
        Parsed::Step step{};
        if (Checksum(bytes.mid(at, 4) + payload) != stored || !ParsePayload(payload, &step)) {
            parsed.damage = QStringLiteral("the record at byte %1 fails its check").arg(at);
            return parsed;
        }
        parsed.steps << step;
        at += kRecordHead + length;
        parsed.whole = at;
    }
    return parsed;
}

// A free name beside path for a damaged ledger: nothing is replaced.
QString AsideName(const QString& path) {
    const QString base = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = base;
    for (int attempt = 2; QFileInfo::exists(name); ++attempt)
        name = base + QStringLiteral("-%1").arg(attempt);
    return name;
}

}  // namespace

// One thread for the ledger's syncs, started at the first record: a thread
// made for each record would cost more than its sync. Records are counted
// as they are appended and as their sync is asked for; the thread syncs the
// file once for every record appended by then and counts them synced, the
// first failure kept until it is asked for.
class CardLedger::Syncer {
  public:
    Syncer() : m_thread([this] { Run(); }) {}
    ~Syncer() {
        {
            std::lock_guard<std::mutex> held(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // A record of fd's was appended; its sync begins now, or once asked for.
    void Appended(int fd, bool syncNow) {
        {
            std::lock_guard<std::mutex> held(m_lock);
            m_fd = fd;
            ++m_appended;
            if (syncNow) m_asked = m_appended;
        }
        if (syncNow) m_changed.notify_all();
    }
    // A sync failed, and nobody has been told yet.
    bool Failed() {
        std::lock_guard<std::mutex> held(m_lock);
        return m_failure != 0;
    }
    // Begins the sync of every record appended.
    void Ask() {
        std::lock_guard<std::mutex> held(m_lock);
        AskLocked();
    }
    bool Settled() {
        std::lock_guard<std::mutex> held(m_lock);
        AskLocked();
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
        AskLocked();
        m_changed.wait(held, [this] { return m_synced == m_appended; });
    }
    void AskLocked() {
        if (m_asked == m_appended) return;
        m_asked = m_appended;
        m_changed.notify_all();
    }
    void Run() {
        std::unique_lock<std::mutex> held(m_lock);
        while (true) {
            m_changed.wait(held, [this] { return m_stop || m_synced < m_asked; });
            if (m_synced >= m_asked) return;  // stopped, nothing asked for left
            // Every record appended by now is in the file: one sync holds them all.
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
    }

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

CardLedger::CardLedger(QString path) : m_path(std::move(path)) {}

CardLedger::~CardLedger() {
    Close();
}

void CardLedger::Close() {
    // A sync still running needs the descriptor; a failure it had stays for
    // Settle to say.
    if (m_syncer) m_syncer->WaitIdle();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

Outcome CardLedger::Open(LedgerContents* found) {
    *found = LedgerContents{};
    Close();
    m_open.clear();
    m_written.clear();
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Begin();
        return SystemFailure(QStringLiteral("open"), m_path, errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int failure = S_ISDIR(info.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
        ::close(fd);
        return SystemFailure(QStringLiteral("open"), m_path, failure);
    }
    QFile file;
    QByteArray bytes;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) bytes = file.readAll();
    const bool unread = file.error() != QFileDevice::NoError;
    const QString readError = file.errorString();
    file.close();
    if (unread) {
        ::close(fd);
        return Failure{QStringLiteral("read"), m_path, readError};
    }

    const Parsed parsed = Parse(bytes);
    if (!parsed.damage.isEmpty()) {
        // Kept whole for whoever looks into it; none of it is taken as a card.
        ::close(fd);
        const QString aside = AsideName(m_path);
        if (::rename(name.constData(), QFile::encodeName(aside).constData()) != 0)
            return SystemFailure(QStringLiteral("put aside"), m_path, errno);
        found->asideTo = aside;
        found->damage = parsed.damage;
        return Begin();
    }
    if (parsed.whole < kHeaderSize) {
        // Nothing but a header cut short: begun anew.
        ::close(fd);
        found->tornBytes = bytes.size();
        if (::unlink(name.constData()) != 0)
            return SystemFailure(QStringLiteral("remove"), m_path, errno);
        return Begin();
    }
    if (parsed.whole < bytes.size()) {
        found->tornBytes = bytes.size() - parsed.whole;
        if (::ftruncate(fd, parsed.whole) != 0 || ::fsync(fd) != 0) {
            const int failure = errno;
            ::close(fd);
            return SystemFailure(QStringLiteral("cut the torn record off"), m_path, failure);
        }
    }
    for (const Parsed::Step& step : parsed.steps) {
        m_nextCard = std::max(m_nextCard, step.card + 1);
        if (step.kind == 'S') {
            m_open[step.card] = step.entries;
            continue;
        }
        const auto card = m_open.find(step.card);
        if (card == m_open.end()) continue;
        if (step.kind == 'W') m_written[step.card] = card->second;
        m_open.erase(card);
    }
    for (const auto& card : m_written) found->written << card.second;
    for (const auto& card : m_open) found->open << card.second;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    return {};
}

Outcome CardLedger::Begin() {
    // A new, empty ledger: its header and its name are on the disk before
    // the first record goes in.
    Close();
    const QString folder = QFileInfo(m_path).absolutePath();
    std::error_code failed;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), failed);
    if (failed) return SystemFailure(QStringLiteral("create"), folder, failed.value());
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return SystemFailure(QStringLiteral("create"), m_path, errno);
    int failure = WriteWhole(fd, QByteArray(kHeader, kHeaderSize));
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (failure == 0) failure = SyncFolderOf(m_path);
    if (failure != 0) {
        ::close(fd);
        ::unlink(name.constData());
        return SystemFailure(QStringLiteral("create"), m_path, failure);
    }
    m_fd = fd;
    return {};
}

Outcome CardLedger::Sent(const QStringList& entries, std::uint64_t* card) {
    const std::uint64_t number = m_nextCard;
    if (Outcome appended = Append('S', number, entries); !appended.ok()) return appended;
    ++m_nextCard;
    m_open[number] = entries;
    *card = number;
    return {};
}

Outcome CardLedger::Written(std::uint64_t card) {
    const auto open = m_open.find(card);
    const QStringList entries = open != m_open.end() ? open->second : QStringList();
    if (Outcome appended = Append('W', card, {}); !appended.ok()) return appended;
    if (open != m_open.end()) m_open.erase(open);
    m_written[card] = entries;
    return {};
}

Outcome CardLedger::NotWritten(std::uint64_t card) {
    if (Outcome appended = Append('N', card, {}); !appended.ok()) return appended;
    m_open.erase(card);
    return {};
}

Outcome CardLedger::Append(char kind, std::uint64_t card, const QStringList& entries) {
    // A sync that failed before makes this record no safer: it is said here,
    // should nobody have asked for it yet.
    if (m_syncer && m_syncer->Failed()) {
        if (Outcome synced = Settle(); !synced.ok()) return synced;
    }
    if (m_fd < 0) {
        // The ledger could not be opened or begun before: each record tries.
        if (QFileInfo::exists(m_path)) {
            LedgerContents ignored;
            const auto open = m_open;
            const auto written = m_written;
            if (Outcome opened = Open(&ignored); !opened.ok()) return opened;
            m_open.insert(open.begin(), open.end());
            m_written.insert(written.begin(), written.end());
        } else if (Outcome begun = Begin(); !begun.ok()) {
            return begun;
        }
    }
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    const QByteArray record = Record(kind, card, entries);
    if (const int failure = WriteWhole(m_fd, record); failure != 0) {
        // A record cut short (a full disk) would be glued to the next one:
        // the file goes back to its last whole record.
        if (end < 0 || ::ftruncate(m_fd, end) != 0) {
            Close();
            m_fd = -1;  // read and cut at the next record
        }
        return SystemFailure(QStringLiteral("append to"), m_path, failure);
    }
    TraceLedgerStep("append");
    // The window's thread does not wait for the disk: a sync running (the
    // card's "written" before the next card's "sent") is followed by one
    // more, and whoever waits waits for both.
    if (!m_syncer) m_syncer = std::make_unique<Syncer>();
    m_unsettled = true;
    m_syncer->Appended(m_fd, m_holds == 0);
    return {};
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
    const int failure = m_syncer->Settle();
    if (failure == 0) return {};
    return SystemFailure(QStringLiteral("sync"), m_path, failure);
}

Outcome CardLedger::Keep(bool written, bool open) {
    // What the last sync left undone is written again below, whole.
    static_cast<void>(Settle());
    QByteArray bytes(kHeader, kHeaderSize);
    std::map<std::uint64_t, QStringList> keptOpen = open ? m_open : decltype(m_open){};
    std::map<std::uint64_t, QStringList> keptWritten = written ? m_written : decltype(m_written){};
    for (const auto& card : keptWritten) {
        bytes += Record('S', card.first, card.second);
        bytes += Record('W', card.first, {});
    }
    for (const auto& card : keptOpen) bytes += Record('S', card.first, card.second);

    const QString next = m_path + QStringLiteral(".new");
    if (const int failure = WriteNewFile(next, bytes); failure != 0)
        return SystemFailure(QStringLiteral("write"), next, failure);
    if (::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_path).constData()) != 0) {
        const int failure = errno;
        ::unlink(QFile::encodeName(next).constData());
        return SystemFailure(QStringLiteral("replace"), m_path, failure);
    }
    SyncFolderOf(m_path);
    Close();
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    m_open = std::move(keptOpen);
    m_written = std::move(keptWritten);
    if (m_fd < 0) return SystemFailure(QStringLiteral("open"), m_path, errno);
    return {};
}

Outcome CardLedger::LetGoOf(const QList<QStringList>& cards) {
    for (const QStringList& entries : cards) {
        for (auto card = m_open.begin(); card != m_open.end(); ++card) {
            if (card->second != entries) continue;
            m_open.erase(card);
            break;
        }
    }
    return Keep(true, true);
}

QList<QStringList> CardLedger::OpenCards() const {
    QList<QStringList> cards;
    for (const auto& card : m_open) cards << card.second;
    return cards;
}

}  // namespace kx518
