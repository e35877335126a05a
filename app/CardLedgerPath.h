#pragma once
// Where the card ledger (operations/CardLedger.h) of a settings file lives.

#include <QString>

namespace kx518 {

// The ledger's place for a run, chosen once at start.
struct LedgerPlace {
    QString path;
    // The folder beside the settings file when it would be the ledger's
    // and cannot be written now (the operator hears where it is instead).
    QString usualFolder;
    // The ledger in the other place, where an earlier start on this
    // settings file may have left cards (a start is to recover them too):
    // the one beside the settings file, or the one in the state folder
    // when a start kept it there for this file (LeftFor).
    QString other;
};

// Notes beside a ledger in the state folder that a start on settingsPath
// keeps it there, its usual folder being unwritable; the state folder's
// ledger serves other settings files too, so only such a note makes its
// cards this file's to recover. Empty settingsPath takes the note away.
void NoteLedgerKeptFor(const QString& ledgerPath, const QString& settingsPath);

// Beside the settings file when that folder can be written (a build, a
// portable copy), but in the user's state folder ($XDG_STATE_HOME, else
// ~/.local/state) for the user's own settings file, as for an installed
// program; never beside a settings file that cannot be read
// (settingsReadable false), nor in a folder of the system's devices and
// processes (/dev, /proc, /sys).
LedgerPlace ChooseLedgerPlace(const QString& settingsPath, bool settingsReadable);
// ChooseLedgerPlace's path for a settings file as it reads now.
QString CardLedgerPath(const QString& settingsPath);

}  // namespace kx518
