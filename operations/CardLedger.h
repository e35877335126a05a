#pragma once
// The card ledger: a write-ahead record of every card a write frame carries.
// "sent", with the log entries the card will have, is on the disk before the
// frame goes out; "written" or "not written" follows once the device's answer
// (or its silence after a reset) tells. A start after a kill or a power cut
// then knows which cards are certainly on the counter and which may be.
//
// The file begins with a header line; then one record per append:
//   length (4 bytes, little endian) | CRC-32 of length and payload (4) | payload
// The payload is the kind ('S' sent, 'W' written, 'N' not written), the
// card's number (8 bytes, little endian) and, for "sent", the number of
// entries (4) and each entry as its length (4) and UTF-8 bytes. A record is
// appended with one write. A last record cut short (a kill or a full disk in
// the middle of the write) is cut off when the file is read; a record that
// fails its check, or a file without the header, is never read as cards: the
// file is put aside under another name and a new ledger begun.
//
// One instance owns the ledger (the window holds its lock); nothing here
// knows a widget, so the session's model test runs the real ledger on a
// temporary folder.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "device/Failure.h"

namespace kx518 {

// What an earlier run left in the ledger.
struct LedgerContents {
    QList<QStringList> written;  // cards the device wrote that no save holds yet
    QList<QStringList> open;     // cards sent without a verdict: they may be written
    qint64 tornBytes = 0;        // a last record cut short, cut off
    QString asideTo;             // a damaged file was put aside under this name
    QString damage;              // and why it is not read
};

// Order of the ledger's steps as they happen, for tests: "append" after a
// record's bytes are written, "sync" as its sync begins and "synced" once
// they are on the disk (both on the worker), "ask" and "wait" as someone
// asks whether that sync is over or waits for it, and "send" from whoever
// puts a command on the line.
using LedgerTrace = std::function<void(const char* step)>;
void SetLedgerTraceForTesting(LedgerTrace trace);
void TraceLedgerStep(const char* step);
// Makes the disk's sync fail with this errno (0: the real sync) for tests.
void SetLedgerSyncFailureForTesting(int savedErrno);

class CardLedger {
  public:
    explicit CardLedger(QString path);
    ~CardLedger();
    CardLedger(const CardLedger&) = delete;
    CardLedger& operator=(const CardLedger&) = delete;

    const QString& Path() const { return m_path; }

    // Reads what an earlier run left into *found and opens the ledger for
    // appending. A torn last record is cut off; a damaged file is put aside
    // and a new ledger begun (both said in *found). Fails when the ledger
    // cannot be read or begun; the appends then try again.
    Outcome Open(LedgerContents* found);

    // The records. Each is appended with one write, and its sync to the disk
    // starts on a worker; a failed or partial write is cut back to the last
    // whole record. card: the number of the card sent.
    Outcome Sent(const QStringList& entries, std::uint64_t* card);
    Outcome Written(std::uint64_t card);
    Outcome NotWritten(std::uint64_t card);

    // While held (the holds nest), records are appended but their sync
    // waits until the last hold ends, so the records one event makes (a
    // success's "written" and the next card's "sent") share one sync.
    // Asking after the records (Settled, Settle) begins their sync at once.
    void HoldSyncs() { ++m_holds; }
    void ReleaseSyncs();

    // Whether every record appended is through its sync (which may have
    // failed: Settle says so); begins the sync of records held back.
    bool Settled() const;
    // Waits for the sync of every record appended; fails when the records
    // could not be made durable (said once).
    Outcome Settle();

    // Begins the ledger anew with the cards still to be kept: the open cards
    // unless a may-be-written file holds them, the written cards unless a
    // saved log holds them. Replaces the file whole; a failure leaves it as
    // it was.
    Outcome Keep(bool written, bool open);

    // Lets go of these open cards (a may-be-written file holds them and the
    // operator has been told) and keeps every other card.
    Outcome LetGoOf(const QList<QStringList>& cards);
    // The cards sent without a verdict, in order.
    QList<QStringList> OpenCards() const;

  private:
    Outcome Append(char kind, std::uint64_t card, const QStringList& entries);
    Outcome Begin();
    void Close();

    QString m_path;
    int m_fd = -1;
    std::uint64_t m_nextCard = 1;
    std::map<std::uint64_t, QStringList> m_open;
    std::map<std::uint64_t, QStringList> m_written;
    // Syncs the records on a thread of its own, so the window's thread
    // never waits for the disk; one sync covers every record appended
    // before it began.
    class Syncer;
    std::unique_ptr<Syncer> m_syncer;
    // Records appended and not yet settled (Settle): a record's sync may
    // have failed unsaid.
    bool m_unsettled = false;
    int m_holds = 0;
};

// Holds a ledger's syncs for a scope (none without a ledger).
class LedgerSyncHold {
  public:
    explicit LedgerSyncHold(CardLedger* ledger) : m_ledger(ledger) {
        if (m_ledger) m_ledger->HoldSyncs();
    }
    ~LedgerSyncHold() {
        if (m_ledger) m_ledger->ReleaseSyncs();
    }
    LedgerSyncHold(const LedgerSyncHold&) = delete;
    LedgerSyncHold& operator=(const LedgerSyncHold&) = delete;

  private:
    CardLedger* m_ledger;
};

}  // namespace kx518
