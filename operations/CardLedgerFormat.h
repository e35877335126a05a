#pragma once
// The card ledger's file format (operations/CardLedger.h says it in words):
// its header, the records' framing and payloads, and a reader that takes
// the file a block at a time. For the ledger's own sources only.

#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "device/Failure.h"
#include "operations/CardLedger.h"

namespace kx518::ledger {

inline constexpr char kHeader[] = "KX518 card ledger 1\n";
inline constexpr qsizetype kHeaderSize = sizeof kHeader - 1;
// Length and checksum before each payload.
inline constexpr qsizetype kRecordHead = 8;
// Far above any card's entries (two tracks of at most a hundred bytes) or a
// file's list: a larger length is damage, not a record.
inline constexpr quint32 kMaxPayload = 64 * 1024;

quint64 TakeNumber(const QByteArray& in, qsizetype at, int bytes);
quint32 Checksum(const QByteArray& bytes);

// Records, framed: length, checksum, payload.
QByteArray Record(char kind, std::uint64_t number, const QByteArray& body = {});
QByteArray SentRecord(std::uint64_t card, const QStringList& entries);
// A file's announcement: its path and its cards, in records of a bounded
// size.
QByteArray FileRecords(char kind, const LedgerFile& file);

// One fact read from the ledger.
struct Step {
    char kind = 0;
    std::uint64_t number = 0;
    QStringList entries;               // 'S'
    QString path;                      // 'P', 'Q'
    std::vector<std::uint64_t> cards;  // 'P', 'Q'
};
bool ParsePayload(const QByteArray& payload, Step* step);

// Reads a file a block at a time: at most a block and a record are held.
class BlockReader {
  public:
    explicit BlockReader(int fd) : m_fd(fd) {}
    // Takes the next n bytes into *out; false at the end of the file (what
    // was there is in *out) or on a failure (Failure()).
    bool Take(qsizetype n, QByteArray* out);
    int Failure() const { return m_failure; }
    qint64 Offset() const { return m_offset; }

  private:
    int m_fd;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    qint64 m_offset = 0;
    bool m_end = false;
    int m_failure = 0;
};

// A FIFO, a device or a folder where a file of the ledger should be.
kx518::Failure NotARegularFile(const QString& action, const QString& path, const struct stat& info);

}  // namespace kx518::ledger
