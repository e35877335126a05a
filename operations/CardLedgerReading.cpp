// Reading the card ledger at start: a block at a time, record by record,
// into what the ledger holds; a torn last record cut off, damage put aside.

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>

#include "operations/CardDisk.h"
#include "operations/CardLedger.h"
#include "operations/CardLedgerFormat.h"

namespace kx518 {

using namespace ledger;

void CardLedger::ForgetHeld() {
    m_sent.clear();
    m_open.clear();
    m_written.clear();
    m_saving.clear();
    m_listing.clear();
    m_told.clear();
    m_doubt.clear();
}

Outcome CardLedger::Open(LedgerContents* found) {
    *found = LedgerContents{};
    Close();
    ForgetHeld();
    m_known = false;
    m_read = false;
    m_cutPending = false;
    const QByteArray name = QFile::encodeName(m_path);
    struct stat info {};
    if (const int failure = Disk().Stat(name, &info); failure != 0) {
        if (failure == ENOENT) return Begin();
        return SystemFailure(QStringLiteral("open"), m_path, failure);
    }
    // Opening a FIFO would wait for a writer; a device is no ledger.
    if (!S_ISREG(info.st_mode)) return NotARegularFile(QStringLiteral("open"), m_path, info);

    // Kept whole for whoever looks into it; none of it is taken as a card.
    auto putAside = [&](const QString& damage) -> Outcome {
        ForgetHeld();
        const QString aside = DiskAsideName(m_path, QStringLiteral("damaged"));
        if (const int failure = Disk().Rename(name, QFile::encodeName(aside)); failure != 0)
            return SystemFailure(QStringLiteral("put aside"), m_path, failure);
        found->asideTo = aside;
        found->damage = damage;
        return Begin();
    };
    if (info.st_size > kMaxLedgerBytes)
        return putAside(QStringLiteral("%1 bytes, more than any run makes").arg(info.st_size));

    int fd = -1;
    if (const int failure = Disk().Open(name, O_RDWR | O_APPEND | O_NONBLOCK, 0, &fd); failure != 0)
        return SystemFailure(QStringLiteral("open"), m_path, failure);
    if (const int failure = Disk().StatOpen(fd, &info); failure != 0 || !S_ISREG(info.st_mode)) {
        Disk().Close(fd);
        return failure != 0 ? SystemFailure(QStringLiteral("open"), m_path, failure)
                            : NotARegularFile(QStringLiteral("open"), m_path, info);
    }

    BlockReader reader(fd);
    QByteArray header;
    const bool headerWhole = reader.Take(kHeaderSize, &header);
    QString damage;
    qint64 whole = headerWhole ? kHeaderSize : 0;
    if (reader.Failure() == 0 && header != QByteArray(kHeader, kHeaderSize) &&
        !(!headerWhole && QByteArray(kHeader, kHeaderSize).startsWith(header)))
        damage = QStringLiteral("not a card ledger");
    while (headerWhole && damage.isEmpty() && reader.Failure() == 0) {
        QByteArray head;
        if (!reader.Take(kRecordHead, &head)) break;  // torn, or the end
        const auto length = static_cast<quint32>(TakeNumber(head, 0, 4));
        if (length > kMaxPayload) {
            damage = QStringLiteral("a record at byte %1 has an impossible length").arg(whole);
            break;
        }
        QByteArray payload;
        if (!reader.Take(length, &payload)) break;  // torn
        Step step;
        if (Checksum(head.left(4) + payload) != static_cast<quint32>(TakeNumber(head, 4, 4)) ||
            !ParsePayload(payload, &step)) {
            damage = QStringLiteral("the record at byte %1 fails its check").arg(whole);
            break;
        }
        whole = reader.Offset();
        switch (step.kind) {
            case 'S':
                m_sent[step.number] = step.entries;
                m_open.insert(step.number);
                m_nextCard = std::max(m_nextCard, step.number + 1);
                break;
            case 'W':
            case 'F':  // found written by a check: the same as written
                if (m_open.erase(step.number) > 0) m_written.insert(step.number);
                break;
            case 'N':
            case 'G':  // found not written by a check
                if (m_open.erase(step.number) > 0) m_sent.erase(step.number);
                break;
            case 'P':
            case 'Q': {
                LedgerFile& file = (step.kind == 'P' ? m_saving : m_listing)[step.number];
                file.id = step.number;
                file.path = step.path;
                file.cards.insert(file.cards.end(), step.cards.begin(), step.cards.end());
                m_nextFile = std::max(m_nextFile, step.number + 1);
                break;
            }
            case 'V':
                if (const auto save = m_saving.find(step.number); save != m_saving.end()) {
                    for (const std::uint64_t card : save->second.cards) {
                        if (m_written.erase(card) > 0) m_sent.erase(card);
                    }
                    m_saving.erase(save);
                }
                break;
            case 'T':
                // The cards of a list told stay in doubt until checked.
                if (m_listing.count(step.number) > 0) m_told.insert(step.number);
                break;
            case 'X':
                m_saving.erase(step.number);
                m_listing.erase(step.number);
                m_told.erase(step.number);
                break;
        }
    }
    if (const int failure = reader.Failure(); failure != 0) {
        Disk().Close(fd);
        ForgetHeld();
        return SystemFailure(QStringLiteral("read"), m_path, failure);
    }
    if (!damage.isEmpty()) {
        Disk().Close(fd);
        return putAside(damage);
    }
    const qint64 size = reader.Offset();
    if (whole < kHeaderSize) {
        // Nothing but a header cut short: begun anew.
        Disk().Close(fd);
        found->tornBytes = size;
        if (const int failure = Disk().Remove(name); failure != 0)
            return SystemFailure(QStringLiteral("remove"), m_path, failure);
        return Begin();
    }
    if (whole < size) {
        found->tornBytes = size - whole;
        int failure = Disk().Truncate(fd, whole);
        if (failure == 0) failure = Disk().Sync(fd);
        if (failure != 0) {
            Disk().Close(fd);
            return SystemFailure(QStringLiteral("cut the torn record off"), m_path, failure);
        }
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    Adopt(fd, whole, info);
    // Every card open now was sent by an earlier run: in doubt until a check
    // settles it.
    m_doubt = m_open;
    return {};
}

}  // namespace kx518
