#include "app/CardLedgerPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "settings/SettingsFile.h"

namespace kx518 {

namespace {

constexpr char kLedgerName[] = "kx518-cards.ledger";
constexpr char kUserFolderName[] = "kx518-card-utility";

QString StateFolder() {
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME counts as unset, so the folder does not depend on the directory
    // the program was started in.
    const QString base = !state.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(state))
                             ? QFile::decodeName(state)
                             : QDir::homePath() + QStringLiteral("/.local/state");
    return base + QLatin1Char('/') + QLatin1String(kUserFolderName);
}

// The kernel's folders: nothing of the program's is kept there.
bool SystemFolder(const QString& folder) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString path = real.isEmpty() ? QDir::cleanPath(folder) : real;
    for (const char* system : {"/dev", "/proc", "/sys"}) {
        const QString top = QLatin1String(system);
        if (path == top || path.startsWith(top + QLatin1Char('/'))) return true;
    }
    return false;
}

bool OwnedByUser(const QString& folder) {
    struct stat info {};
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && info.st_uid == ::getuid();
}

QString NoteOf(const QString& ledgerPath) {
    return ledgerPath + QStringLiteral(".kept-for");
}

// The settings file a start noted the state folder's ledger as kept for.
QString KeptFor(const QString& ledgerPath) {
    QFile note(NoteOf(ledgerPath));
    if (note.size() > 64 * 1024 || !note.open(QIODevice::ReadOnly)) return {};
    return QFile::decodeName(note.readAll());
}

}  // namespace

void NoteLedgerKeptFor(const QString& ledgerPath, const QString& settingsPath) {
    if (settingsPath.isEmpty()) {
        QFile::remove(NoteOf(ledgerPath));
        return;
    }
    QSaveFile note(NoteOf(ledgerPath));
    if (note.open(QIODevice::WriteOnly) &&
        note.write(QFile::encodeName(QFileInfo(settingsPath).absoluteFilePath())) >= 0)
        note.commit();
}

LedgerPlace ChooseLedgerPlace(const QString& settingsPath, bool settingsReadable) {
    const QString folder = QFileInfo(settingsPath).absolutePath();
    const QString userFolder =
        QDir::cleanPath(UserConfigFolder() + QLatin1Char('/') + QLatin1String(kUserFolderName));
    const QString beside = folder + QLatin1Char('/') + QLatin1String(kLedgerName);
    const QString state = StateFolder() + QLatin1Char('/') + QLatin1String(kLedgerName);
    const bool besideAllowed =
        settingsReadable && QDir::cleanPath(folder) != userFolder && !SystemFolder(folder);
    LedgerPlace place;
    if (besideAllowed && FolderWritable(folder)) {
        place.path = beside;
        if (KeptFor(state) == QFileInfo(settingsPath).absoluteFilePath()) place.other = state;
        return place;
    }
    place.path = state;
    if (!besideAllowed) return place;
    place.other = beside;
    // A folder of the operator's own that has turned read-only is news; the
    // folder of an installed program, the system's, is not.
    if (OwnedByUser(folder)) place.usualFolder = folder;
    return place;
}

QString CardLedgerPath(const QString& settingsPath) {
    return ChooseLedgerPlace(settingsPath, LogFolder(settingsPath).ok).path;
}

}  // namespace kx518
