#pragma once
// SIGTERM, SIGINT and SIGHUP (a kill, Ctrl+C, a logout or shutdown) end the
// program through its own way out, so the card log is saved and the device
// reset first. The signal handler only writes a byte to a pipe; the event
// loop reads it and runs the quit action.

#include <QObject>
#include <functional>

namespace kx518 {

// Installs the handlers; quit runs on the event loop's thread, once per
// signal received, for as long as owner lives.
void InstallQuitSignals(QObject* owner, std::function<void()> quit);

}  // namespace kx518
