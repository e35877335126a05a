#pragma once
// The program's command line, read before any window system is touched, so
// that --help, --version, --show-settings and a wrong option work without a
// display. Qt's own options (-platform, -style, ...) are left to the
// application object, which takes them out of the arguments itself.

#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace kx518 {

// The exit code of a command line that cannot be used.
constexpr int kUsageExitCode = 2;

struct CommandLine {
    QString error;  // why the arguments cannot be used; empty when they can
    bool help = false;
    bool version = false;
    bool showSettings = false;
    QString settingsFile;  // absolute; empty for the usual lookup
    QString helpText;      // the usage and every option, as --help prints it
};

// Reads the arguments (the program's name first). Needs a QCoreApplication
// (or a derived one) for the help text's program name.
CommandLine ParseCommandLine(const QStringList& arguments);

// "kx518-card-utility 1.0.0".
QString VersionText();

// What --show-settings prints: the settings file, the port and its device,
// the log folder and the card ledger this start uses. ok is false when the
// settings file is there but cannot be read.
QString SettingsReport(bool* ok);

// Does what the arguments ask for before the window: prints the help, the
// version, the settings report or the error, and puts --settings in place.
// Gives the exit code when the program ends here, nullopt when the window
// is to start.
std::optional<int> RunCommandLine(const QStringList& arguments, FILE* out = stdout,
                                  FILE* err = stderr);

}  // namespace kx518
