#pragma once
// The card ledger: a write-ahead record of every card a write frame carries.
// "sent", with the log entries the card will have, is on the disk before the
// frame goes out; "written" or "not written" follows once the device's answer
// (or its silence after a reset) tells. A start after a kill or a power cut
// then knows which cards are certainly on the counter and which may be.
//
// The ledger only grows: a fact changes by a record that follows, never by
// rewriting one. A save of the written cards is announced before its file
// is written ("saving": the file's name and its cards) and confirmed once
// the file is on the disk ("saved"); a may-be-written list the same way
// ("listing", then "told" once the operator has read of it). A card a list
// holds stays in doubt, told or not, until the operator checks it with the
// device (核对): "found written" makes it a written card, saved as the log's
// written cards are; "found not written" lets it go. A start finds
// an announced file that was never confirmed and looks at it: whole, it
// holds its cards; anything else is removed and its cards saved again. So a
// card is saved once, whatever fails and whenever the process dies.
// Writing the ledger anew with only the cards still held (Compact) is an
// optimisation that may fail without harm.
//
// The file begins with a header line; then one record per fact:
//   length (4 bytes, little endian) | CRC-32 of length and payload (4) | payload
// The payload is the kind and a number (8 bytes, little endian): for 'S'
// sent, 'W' written, 'N' not written, 'F' found written, 'G' found not
// written the card's; for 'P' saving, 'V' saved,
// 'Q' listing, 'T' told a file's. 'S' goes on with the number of entries (4)
// and each entry as its length (4) and UTF-8 bytes; 'P' and 'Q' with the
// file's path as its length (4) and UTF-8 bytes and the numbers of its cards
// (8 each; a long list is several records of one number). A last record cut
// short (a kill or a full disk in the middle of the write) is cut off when
// the file is read; a record that fails its check, a file without the
// header or one larger than any run makes, is never read as cards: the file
// is put aside under another name and a new ledger begun. It is read a block
// at a time, never whole.
//
// Before each record the ledger makes sure its open file is still the one at
// its path: one removed, moved or replaced stops the writing (the record
// fails), and the cards it held are written into a new ledger at the path,
// or kept until one can be.
//
// One instance owns the ledger (the window holds its lock); nothing here
// knows a widget, so the session's model test runs the real ledger on a
// temporary folder. Every file operation goes through operations/CardDisk.h.

#include <sys/stat.h>
#include <sys/types.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "device/Failure.h"
#include "operations/CardCheck.h"

namespace kx518 {

// The largest ledger a run makes: far above what 100,000 cards need. A
// larger file is no ledger and is put aside unread.
constexpr qint64 kMaxLedgerBytes = 64LL * 1024 * 1024;

// What opening the ledger found.
struct LedgerContents {
    qint64 tornBytes = 0;  // a last record cut short, cut off
    QString asideTo;       // a damaged file was put aside under this name
    QString damage;        // and why it is not read
};

// A file the ledger announced: a save of written cards or a may-be-written
// list.
struct LedgerFile {
    std::uint64_t id = 0;
    QString path;
    std::vector<std::uint64_t> cards;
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
// Syncs on the thread that asks instead of the ledger's worker, so the
// order of the disk's operations is the same in every run (the fault tests).
void SetLedgerSyncsInlineForTesting(bool inlineSyncs);

class CardLedger {
  public:
    explicit CardLedger(QString path);
    ~CardLedger();
    CardLedger(const CardLedger&) = delete;
    CardLedger& operator=(const CardLedger&) = delete;

    const QString& Path() const { return m_path; }

    // Reads what an earlier run left and opens the ledger for appending. A
    // torn last record is cut off; a damaged file is put aside and a new
    // ledger begun (both said in *found). Fails when the ledger cannot be
    // read or begun; the records then try again.
    Outcome Open(LedgerContents* found);

    // The records of a card. Each is appended with one write, and its sync
    // to the disk starts on a worker. card: the number of the card sent. A
    // verdict is kept even when its record fails: the card stays as the
    // device left it for the log's save and for a new ledger.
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

    // The written cards no save holds, in the order they were sent, and the
    // log lines they make.
    QList<QStringList> UnsavedCards() const;
    QStringList UnsavedLines() const;
    // Saves the written cards no save holds into a new file in folder, named
    // by name(when, attempt); *savedTo is the file. The save is announced in
    // the ledger before the file is written and confirmed after: a failure
    // anywhere leaves the cards to be saved again, never twice.
    Outcome SaveWritten(const QString& folder, const QDateTime& when,
                        QString (*name)(const QDateTime&, int), QString* savedTo);

    // The cards sent without a verdict, in order; those no may-be-written
    // list holds yet.
    QList<QStringList> OpenCards() const;
    // Files announced and not confirmed by an earlier run, as Open found
    // them; the start looks at each (Resolve).
    std::vector<LedgerFile> Unconfirmed() const;
    // Settles what an earlier run left unconfirmed: a save whose file is
    // whole holds its cards; a file cut short is removed and its cards are
    // held again. Lists whose files are whole stay to be told
    // (ListedUntold); the others are removed and their cards listed anew.
    Outcome Resolve(const std::function<QByteArray(const QStringList&)>& listBytes);
    // May-be-written lists with cards still in doubt (told ones included),
    // each with only those cards; *told, when given, says which were told.
    std::vector<LedgerFile> ListsInDoubt(std::vector<bool>* told = nullptr) const;
    // Lists the open cards no list holds into a new file in folder (bytes
    // from listBytes); *listed is the file and its cards.
    Outcome ListOpen(const QString& folder, const QDateTime& when,
                     QString (*name)(const QDateTime&, int),
                     const std::function<QByteArray(const QStringList&)>& listBytes,
                     LedgerFile* listed);
    // The operator has read of the cards of this list. They stay in doubt
    // until checked; a list told already is not recorded again.
    Outcome Told(std::uint64_t list);

    // The same for a ledger no check of this setup reaches (another place's,
    // recovered at start): the operator has read of the list, and its cards
    // are let go to the file that lists them, each recorded as found not
    // written, so they are never told again.
    Outcome ToldAndLetGo(std::uint64_t list);

    // The cards an earlier run left in doubt (sent, no verdict) and no check
    // has settled yet, in the order they were sent.
    QList<CardInDoubt> InDoubt() const;
    bool IsInDoubt(std::uint64_t card) const { return m_doubt.count(card) > 0; }
    // A check with the device settled a card in doubt: it read back its data
    // (a written card, saved with the log's next save) or it did not (let
    // go). The record is synced before this returns, so what the operator
    // does next (a save, a write of the card again) stands on it. A card not
    // in doubt (settled already) is refused, nothing recorded.
    Outcome FoundWritten(std::uint64_t card);
    Outcome FoundNotWritten(std::uint64_t card);
    // The entries of these cards, in order.
    QStringList LinesOf(const std::vector<std::uint64_t>& cards) const;

    // Writes the ledger anew with only what it still holds and puts it in
    // place of the old one. May fail without harm: the old file holds the
    // same facts.
    Outcome Compact();

  private:
    Outcome Append(const QByteArray& records);
    Outcome Begin();
    // The file at fd is the ledger now: whole up to whole, read.
    void Adopt(int fd, qint64 whole, const struct stat& info);
    Outcome StillItself();
    Outcome Reestablish();
    Outcome WriteAnew(bool replaceOldFile);
    QByteArray HeldRecords() const;
    std::vector<std::uint64_t> Saveable() const;
    Outcome Announce(char kind, const QString& path, const std::vector<std::uint64_t>& cards,
                     std::uint64_t* id);
    // Removes an announced file that is not whole, then withdraws its
    // announcement.
    Outcome Withdraw(const LedgerFile& file);
    Outcome Found(char kind, std::uint64_t card);
    // A list with only its cards still in doubt.
    LedgerFile InDoubtOf(const LedgerFile& list) const;
    // Forgets every card and file held, before the file is read.
    void ForgetHeld();
    // A name an announcement still holds.
    bool Reserved(const QString& path) const;
    void Close();

    QString m_path;
    int m_fd = -1;
    // The file that is the ledger (device and inode), once one was opened.
    bool m_known = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    // Whether the file was ever read: before that nothing is known of it.
    bool m_read = false;
    // Bytes of whole records: a failed append is cut back to here.
    off_t m_whole = 0;
    bool m_cutPending = false;
    std::uint64_t m_nextCard = 1;
    std::uint64_t m_nextFile = 1;
    std::map<std::uint64_t, QStringList> m_sent;    // entries of every card held
    std::set<std::uint64_t> m_open;                 // sent, no verdict
    std::set<std::uint64_t> m_written;              // written, no save holds them
    std::map<std::uint64_t, LedgerFile> m_saving;   // announced saves, unconfirmed
    std::map<std::uint64_t, LedgerFile> m_listing;  // lists, told or not
    std::set<std::uint64_t> m_told;                 // of those, the lists told
    // Open cards of earlier runs, as the ledger was read: what a check may
    // settle. This run's open cards are decided by its own operations.
    std::set<std::uint64_t> m_doubt;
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
