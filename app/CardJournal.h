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

namespace kx518 {

// Where the journal of a settings file lives: beside it when that folder can
// be written (a build, a portable copy), but in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state) for the user's own settings file,
// as for an installed program.
QString CardJournalPath(const QString& settingsPath);

class CardJournal {
  public:
    explicit CardJournal(QString path) : m_path(std::move(path)) {}
    const QString& Path() const { return m_path; }

    // Appends one card's entries and waits until they are on the disk.
    // False with the system's reason when they could not be made durable.
    bool Append(const QStringList& entries, QString* error);
    // The lines held, in order; an empty list for a missing file.
    QStringList Lines(QString* error) const;
    // Empties the journal once a save holds its lines.
    bool Clear(QString* error);

  private:
    QString m_path;
};

}  // namespace kx518
