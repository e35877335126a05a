#pragma once
// "DuvivOzu.ini": section "Settings" key "comname" (the port), optional key
// "logdir" (folder for saved logs), and optional section "Ports" that maps a
// COM name to a device path (COM3=/dev/ttyUSB0). Read with SimpleIni (section
// and key names case-insensitive). Writing edits the file's bytes in place,
// changing only the one value written, so comments, order, blank lines, other
// sections and value bytes all stay as they were.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace kx518 {

// Whether the running user may create files in a folder.
using FolderCheck = std::function<bool(const QString& folder)>;
bool FolderWritable(const QString& folder);  // access(W_OK)

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
QString UserConfigFolder();

// The settings file of a program whose executable lies in programFolder:
// beside it while that folder is writable (a build or a portable copy), else
// in this program's folder "kx518-card-utility" under configFolder (an
// installed program, whose folder belongs to the system).
QString SettingsFileLocation(const QString& programFolder, const FolderCheck& writable,
                             const QString& configFolder);

// Full path of the settings file: SettingsFileLocation for the running
// executable and the user's configuration folder, unless a test has pointed
// it elsewhere.
QString SettingsFilePath();
void OverrideSettingsFilePathForTesting(const QString& path);  // empty restores

// Creates this program's folder under the user's configuration folder when
// iniPath lies in it and it is missing, as before the first save there. Any
// other missing folder is left missing: the save then fails and says so.
bool CreateUserSettingsFolder(const QString& iniPath, QString* error);

// A value read from the settings file. Only a missing file gives the
// default; a file that is there but cannot be read (a folder of that name,
// no read permission, a read error) gives ok == false, no value, and the
// system's reason ("Is a directory", "Permission denied"), so that nothing
// runs on a default the operator never chose.
template <typename T>
struct SettingRead {
    bool ok = false;
    T value{};
    QString error;
};

// Value of Settings/comname, "com1" when the file, section or key is missing.
SettingRead<QByteArray> ReadComName(const QString& iniPath);

// The port number from a comname value: its 4th character as a digit
// ("COM3" -> 3, "COM12" -> 1); nullopt when missing or not a digit.
std::optional<int> PortNumberFromComName(const QByteArray& comName);

// Device for COM<n>: Ports/COM<n> when present (case-insensitive), else
// /dev/ttyS<n-1>; empty for n < 1 without a mapping.
SettingRead<QString> DevicePathForPort(const QString& iniPath, int comNumber);

// Folder for saved logs: Settings/logdir when present, else the home folder.
// The value is taken as UTF-8 when it is valid UTF-8, else as code page 936,
// as a file edited on Windows holds it.
SettingRead<QString> LogFolder(const QString& iniPath);

// Sets Settings/comname, keeping everything else in the file byte for byte.
// Returns false with the system's reason when the file cannot be written.
bool WriteComName(const QString& iniPath, const QByteArray& value, QString* error);

// Sets Ports/COM<comNumber> to devicePath (COM3=/dev/ttyUSB0) the same way:
// the mapping the reader finds is changed, or one line is added (with a
// [Ports] header when there is none).
bool WritePortDevice(const QString& iniPath, int comNumber, const QString& devicePath,
                     QString* error);

}  // namespace kx518
