#pragma once
// What a start recovers of the cards an earlier run left: the ledger's
// written cards no save holds (saved as the log's Save saves them), its cards
// that may be written (listed in a file of their own, for the operator to
// look at), and the card journal of builds before the ledger. It decides and
// writes; the window only says what happened.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "device/Failure.h"
#include "operations/CardLedger.h"

namespace kx518 {

// Where saved logs go: the folder, or why it is not known (the settings file
// could not be read).
struct LogFolderChoice {
    QString folder;
    std::optional<Failure> unknown;
};

// The bytes of a may-be-written file from its lines.
using ListBytes = std::function<QByteArray(const QStringList&)>;

// A may-be-written list to show the operator, with its cards still in
// doubt; once shown, CardLedger::Told. told: an earlier start showed it.
struct ListToTell {
    std::uint64_t id = 0;
    QString path;
    QList<QStringList> cards;  // each card's entries
    bool told = false;
    QStringList Lines() const;
};

struct LedgerRecovery {
    LedgerContents found;  // a torn record cut off, a damaged file put aside
    Outcome opened;        // the ledger could not be read or begun: nothing below
    Outcome resolved;      // files an earlier run left unconfirmed could not be settled
    // The written cards no save held (their entries): saved into writtenTo,
    // or, when that stays empty, left to the log and kept in the ledger.
    QStringList written;
    int writtenCards = 0;
    QDateTime writtenAt;  // when the ledger was last written: the file's name
    QString writtenTo;
    Outcome writtenSave;
    // Cards that may be written and no check settled, one list per file (an
    // earlier start's list included, seen or not); a list that could not be
    // written.
    std::vector<ListToTell> lists;
    int unlistedCards = 0;
    Outcome listSave;
    // The ledger written anew with what it holds; a failure harms nothing.
    Outcome compacted;
};

// Opens the ledger and recovers what it holds. writtenAt names the files
// (when the ledger was last written: LedgerWrittenAt).
LedgerRecovery RecoverLedger(CardLedger& ledger, const LogFolderChoice& logs,
                             const QDateTime& writtenAt, const ListBytes& listBytes);

// When the file at path was last written (now, when it cannot be told).
QDateTime LastWritten(const QString& path);

// The card journal builds before the ledger kept in the ledger's folder: one
// UTF-8 log line per LF.
constexpr char kOldJournalName[] = "kx518-cards.journal";
// Larger than any journal a run made: put aside unread.
constexpr qint64 kMaxOldJournalBytes = 32LL * 1024 * 1024;

struct JournalRecovery {
    bool found = false;
    int entries = 0;                 // lines saved as log entries
    int unsaved = 0;                 // lines to save, when the save failed (failure)
    QString savedTo;                 // into this file
    int damagedLines = 0;            // lines without a log entry's shape: not cards
    QString asideTo;                 // the journal kept under this name (damage, or too large)
    QString tooLarge;                // why it was put aside unread
    std::optional<Failure> failure;  // could not be read, saved or removed: it stays
};

JournalRecovery RecoverOldJournal(const QString& path, const LogFolderChoice& logs);

// Whether a journal line has the shape of a log entry: "磁道1卡号:" or
// "磁道2卡号:" and printable data, valid UTF-8, of a sane length.
bool LooksLikeLogEntry(const QByteArray& line);

}  // namespace kx518
