#include "operations/CardRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>

#include "operations/CardDisk.h"
#include "operations/CardLogFile.h"
#include "operations/CardLogRules.h"
#include "operations/CardTexts.h"

namespace kx518 {

namespace {

// Longer than any log entry (a prefix and a track of at most a hundred
// characters): no card.
constexpr qsizetype kMaxEntryBytes = 1024;

}  // namespace

QStringList ListToTell::Lines() const {
    QStringList lines;
    for (const QStringList& card : cards) lines << card;
    return lines;
}

QDateTime LastWritten(const QString& path) {
    struct stat info {};
    if (DiskLookUp(path, &info) != 0) return QDateTime::currentDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(info.st_mtim.tv_sec) * 1000 +
                                          info.st_mtim.tv_nsec / 1000000);
}

LedgerRecovery RecoverLedger(CardLedger& ledger, const LogFolderChoice& logs,
                             const QDateTime& writtenAt, const ListBytes& listBytes) {
    LedgerRecovery recovery;
    recovery.opened = ledger.Open(&recovery.found);
    if (!recovery.opened.ok()) return recovery;
    // What an earlier run announced and never confirmed is settled first:
    // its cards are in a whole file already, or held again.
    recovery.resolved = ledger.Resolve(listBytes);

    recovery.written = ledger.UnsavedLines();
    recovery.writtenCards = static_cast<int>(ledger.UnsavedCards().size());
    recovery.writtenAt = writtenAt;
    if (!recovery.written.isEmpty()) {
        recovery.writtenSave = logs.unknown ? Outcome(*logs.unknown)
                                            : ledger.SaveWritten(logs.folder, writtenAt,
                                                                 LogFileName, &recovery.writtenTo);
    }

    if (!ledger.OpenCards().isEmpty() && recovery.resolved.ok()) {
        LedgerFile listed;
        recovery.listSave =
            logs.unknown
                ? Outcome(*logs.unknown)
                : ledger.ListOpen(logs.folder, writtenAt, MaybeWrittenFileName, listBytes, &listed);
    }
    // Every list with cards still in doubt is told again, told before or
    // not, from its own file: a card stays in doubt until a check settles it.
    int listed = 0;
    std::vector<bool> told;
    const std::vector<LedgerFile> lists = ledger.ListsInDoubt(&told);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        ListToTell list{lists[i].id, lists[i].path, {}, told[i]};
        for (const std::uint64_t card : lists[i].cards) list.cards << ledger.LinesOf({card});
        listed += static_cast<int>(list.cards.size());
        recovery.lists.push_back(list);
    }
    recovery.unlistedCards = static_cast<int>(ledger.OpenCards().size()) - listed;
    recovery.compacted = ledger.Compact();
    return recovery;
}

bool LooksLikeLogEntry(const QByteArray& line) {
    if (line.size() > kMaxEntryBytes) return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(line);
    if (utf8.hasError()) return false;
    if (!text.startsWith(QStringLiteral("磁道1卡号:")) &&
        !text.startsWith(QStringLiteral("磁道2卡号:")))
        return false;
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

JournalRecovery RecoverOldJournal(const QString& path, const LogFolderChoice& logs) {
    JournalRecovery recovery;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (const int failure = DiskLookUp(path, &info); failure != 0) {
        if (failure != ENOENT) {
            recovery.found = true;
            recovery.failure = SystemFailure(QStringLiteral("read"), path, failure);
        }
        return recovery;
    }
    recovery.found = true;
    if (!S_ISREG(info.st_mode)) {
        // Opening a FIFO would wait for a writer, before the window is up.
        recovery.failure = Failure{QStringLiteral("read"), path, texts::NotARegularFile()};
        return recovery;
    }
    if (logs.unknown) {
        recovery.failure = *logs.unknown;
        return recovery;
    }
    auto putAside = [&]() {
        const QString aside = DiskAsideName(path, QStringLiteral("damaged"));
        if (const int failure = Disk().Rename(name, QFile::encodeName(aside)); failure != 0) {
            recovery.failure = SystemFailure(QStringLiteral("put aside"), path, failure);
            return;
        }
        recovery.asideTo = aside;
        DiskSyncFolderOf(path);
    };
    if (info.st_size > kMaxOldJournalBytes) {
        recovery.tooLarge = QStringLiteral("%1 bytes, more than any run made").arg(info.st_size);
        putAside();
        return recovery;
    }

    int fd = -1;
    if (const int failure = Disk().Open(name, O_RDONLY | O_NONBLOCK, 0, &fd); failure != 0) {
        recovery.failure = SystemFailure(QStringLiteral("read"), path, failure);
        return recovery;
    }
    // A block at a time; a last line without its LF was never acknowledged.
    QStringList lines;
    QByteArray pending;
    int failure = 0;
    while (true) {
        QByteArray block;
        failure = DiskReadUpTo(fd, 64 * 1024, &block);
        if (failure != 0 || block.isEmpty()) break;
        pending += block;
        qsizetype start = 0;
        for (qsizetype end = pending.indexOf('\n'); end >= 0;
             start = end + 1, end = pending.indexOf('\n', start)) {
            const QByteArray line = pending.mid(start, end - start);
            if (LooksLikeLogEntry(line)) {
                lines << QString::fromUtf8(line);
            } else {
                ++recovery.damagedLines;
            }
        }
        pending = pending.mid(start);
        // A line longer than any entry is damage; what it holds is skipped.
        if (pending.size() > kMaxEntryBytes) pending = QByteArray("\x01", 1);
    }
    Disk().Close(fd);
    if (failure != 0) {
        recovery.failure = SystemFailure(QStringLiteral("read"), path, failure);
        return recovery;
    }

    if (!lines.isEmpty()) {
        // Named by when the journal was last written, as the ledger's cards
        // are: a start killed before the journal is gone finds this save.
        const QDateTime when = LastWritten(path);
        const QByteArray bytes = EncodeLogLines(lines);
        QString savedTo = FindSavedFile(logs.folder, when, LogFileName, bytes);
        if (savedTo.isEmpty()) {
            const SaveResult saved = SaveCardFile(logs.folder, when, bytes, LogFileName);
            if (!saved.ok) {
                // The journal stays for the next start.
                recovery.unsaved = static_cast<int>(lines.size());
                recovery.failure = saved.failure;
                return recovery;
            }
            savedTo = saved.path;
        }
        recovery.entries = static_cast<int>(lines.size());
        recovery.savedTo = savedTo;
    }
    // Lines that are no log entry are kept for whoever looks into them.
    if (recovery.damagedLines > 0) {
        putAside();
        return recovery;
    }
    if (const int removed = Disk().Remove(name); removed != 0) {
        recovery.failure = SystemFailure(QStringLiteral("remove"), path, removed);
        return recovery;
    }
    if (const int synced = DiskSyncFolderOf(path); synced != 0)
        recovery.failure =
            SystemFailure(QStringLiteral("sync"), QFileInfo(path).absolutePath(), synced);
    return recovery;
}

}  // namespace kx518
