#include "operations/CardLedgerFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "operations/CardDisk.h"
#include "operations/CardTexts.h"

namespace kx518::ledger {

namespace {

// A file's cards go into records of at most this many.
constexpr std::size_t kCardsPerRecord = 4096;
// The reader's block.
constexpr qint64 kReadBlock = 64 * 1024;

void PutNumber(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void PutText(QByteArray& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    PutNumber(out, static_cast<quint64>(bytes.size()), 4);
    out += bytes;
}

QByteArray Framed(const QByteArray& payload) {
    QByteArray length;
    PutNumber(length, static_cast<quint64>(payload.size()), 4);
    QByteArray record = length;
    PutNumber(record, Checksum(length + payload), 4);
    return record + payload;
}

bool TakeText(const QByteArray& payload, qsizetype* at, QString* text) {
    if (payload.size() - *at < 4) return false;
    const auto length = static_cast<qsizetype>(TakeNumber(payload, *at, 4));
    *at += 4;
    if (payload.size() - *at < length) return false;
    *text = QString::fromUtf8(payload.mid(*at, length));
    *at += length;
    return true;
}

}  // namespace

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

QByteArray Record(char kind, std::uint64_t number, const QByteArray& body) {
    QByteArray payload;
    payload += kind;
    PutNumber(payload, number, 8);
    return Framed(payload + body);
}

QByteArray SentRecord(std::uint64_t card, const QStringList& entries) {
    QByteArray body;
    PutNumber(body, static_cast<quint64>(entries.size()), 4);
    for (const QString& entry : entries) PutText(body, entry);
    return Record('S', card, body);
}

QByteArray FileRecords(char kind, const LedgerFile& file) {
    QByteArray records;
    std::size_t at = 0;
    do {
        QByteArray body;
        PutText(body, file.path);
        const std::size_t count = std::min(kCardsPerRecord, file.cards.size() - at);
        PutNumber(body, count, 4);
        for (std::size_t i = 0; i < count; ++i) PutNumber(body, file.cards[at + i], 8);
        records += Record(kind, file.id, body);
        at += count;
    } while (at < file.cards.size());
    return records;
}

bool ParsePayload(const QByteArray& payload, Step* step) {
    if (payload.size() < 9) return false;
    step->kind = payload[0];
    step->number = TakeNumber(payload, 1, 8);
    qsizetype at = 9;
    switch (step->kind) {
        case 'W':
        case 'N':
        case 'V':
        case 'T':
        case 'X':
        case 'F':
        case 'G':
            return payload.size() == 9;
        case 'S': {
            if (payload.size() < 13) return false;
            const quint64 count = TakeNumber(payload, 9, 4);
            at = 13;
            for (quint64 i = 0; i < count; ++i) {
                QString entry;
                if (!TakeText(payload, &at, &entry)) return false;
                step->entries << entry;
            }
            return at == payload.size();
        }
        case 'P':
        case 'Q': {
            if (!TakeText(payload, &at, &step->path) || payload.size() - at < 4) return false;
            const quint64 count = TakeNumber(payload, at, 4);
            at += 4;
            if (static_cast<quint64>(payload.size() - at) != count * 8) return false;
            for (quint64 i = 0; i < count; ++i, at += 8)
                step->cards.push_back(TakeNumber(payload, at, 8));
            return true;
        }
        default:
            return false;
    }
}

bool BlockReader::Take(qsizetype n, QByteArray* out) {
    while (m_buffer.size() - m_at < n) {
        if (m_end || m_failure != 0) {
            *out = m_buffer.mid(m_at);
            m_offset += m_buffer.size() - m_at;
            m_at = m_buffer.size();
            return false;
        }
        QByteArray block;
        m_failure = DiskReadUpTo(m_fd, kReadBlock, &block);
        if (block.size() < kReadBlock) m_end = true;
        m_buffer = m_buffer.mid(m_at) + block;
        m_at = 0;
    }
    *out = m_buffer.mid(m_at, n);
    m_at += n;
    m_offset += n;
    return true;
}

kx518::Failure NotARegularFile(const QString& action, const QString& path,
                               const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return SystemFailure(action, path, EISDIR);
    return {action, path, texts::NotARegularFile()};
}

}  // namespace kx518::ledger
