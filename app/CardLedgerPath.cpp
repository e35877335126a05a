/*
 * Picks the ledger's full path from the settings file's place, by the same folder rule as
 * CardJournalPath.
 */
#include "app/CardLedgerPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

}  // namespace

QString CardLedgerPath(const QString& settingsPath) {
    const QString folder = QFileInfo(settingsPath).absolutePath();
    const QString userFolder =
        QDir::cleanPath(UserConfigFolder() + QLatin1Char('/') + QLatin1String(kUserFolderName));
    const bool userSettings = QDir::cleanPath(folder) == userFolder;
    // RecoverOldJournal looks for the old journal in the folder chosen here, so a change to this
    // rule also moves where that search happens.
    const QString ledgerFolder = !userSettings && FolderWritable(folder) ? folder : StateFolder();
    return ledgerFolder + QLatin1Char('/') + QLatin1String(kLedgerName);
}

}  // namespace kx518
