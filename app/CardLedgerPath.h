#pragma once
// Where the card ledger (operations/CardLedger.h) of a settings file lives.

#include <QString>

namespace kx518 {

// Beside the settings file when that folder can be written (a build, a
// portable copy), but in the user's state folder ($XDG_STATE_HOME, else
// ~/.local/state) for the user's own settings file, as for an installed
// program. The window asks once, at start, and keeps the answer for the run.
QString CardLedgerPath(const QString& settingsPath);

}  // namespace kx518
