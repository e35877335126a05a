#pragma once
// The card journal: every written card's log entries, appended and synced
// to a file before the program goes on, until a save has put them into a log
// file. A crash, a kill or a power cut then loses no card: the next start
// saves what the journal still holds.
//
// One line per log line, UTF-8, each ended by LF; a last line without its LF
// was cut short by the end of the program and was never acknowledged, so it
// is not read back.

#include <QString>
#include <QStringList>
#include <future>

#include "device/Failure.h"

namespace kx518 {

// Where the journal of a settings file lives: beside it when that folder can
// be written (a build, a portable copy), but in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state) for the user's own settings file,
// as for an installed program.
QString CardJournalPath(const QString& settingsPath);

// The sync of one append, running beside the window's thread: the disk may
// take a while under load, and the window goes on with the card (the next
// frame and the device's settle) meanwhile. Whoever must know the entries
// are on the disk waits for it.
class JournalSync {
  public:
    JournalSync() = default;
    JournalSync(const JournalSync&) = delete;
    JournalSync& operator=(const JournalSync&) = delete;
    ~JournalSync() { static_cast<void>(Wait()); }

    // Syncs and closes fd, the journal at path (and its folder when the file
    // is new), on a worker.
    void Start(int fd, const QString& path, bool syncFolder);
    // Waits for the sync started last, if any; fails when the entries could
    // not be made durable.
    Outcome Wait();
    // Whether the sync started last is over (Wait then returns at once).
    bool Settled() const;

  private:
    std::future<int> m_result;  // 0, or the errno of the failed step
    QString m_path;
};

class CardJournal {
  public:
    explicit CardJournal(QString path) : m_path(std::move(path)) {}
    const QString& Path() const { return m_path; }

    // Appends one card's entries and waits until they are on the disk;
    // fails when they could not be made durable.
    Outcome Append(const QStringList& entries);
    // Writes one card's entries now (a kill cannot lose them from here on)
    // and leaves their sync to `sync`; its Wait says whether they are on
    // the disk. Fails when they could not be written.
    Outcome Append(const QStringList& entries, JournalSync& sync);
    // The lines held, in order, into *lines; none for a missing file.
    Outcome Lines(QStringList* lines) const;
    // Empties the journal once a save holds its lines.
    Outcome Clear();

  private:
    QString m_path;
};

}  // namespace kx518
