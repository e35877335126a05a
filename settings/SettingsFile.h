#pragma once
// "DuvivOzu.ini": section "Settings" key "comname" (the port), optional keys
// "logdir" (folder for saved logs) and "language" (zh, en), and optional section "Ports" that maps
// a COM name to a device path (COM3=/dev/ttyUSB0). Read with SimpleIni (section and key names
// case-insensitive). Writing edits the file's bytes in place, changing only the one value written,
// so comments, order, blank lines, other sections and value bytes all stay as they were.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "device/Failure.h"

namespace kx518 {

// Whether the running user may create files in a folder.
using FolderCheck = std::function<bool(const QString& folder)>;
bool FolderWritable(const QString& folder);  // access(W_OK)

// Whether anything stands under a name. Only "no such file" counts as
// missing: a folder, an unreadable file or a path that cannot be searched is
// there, so that its reader reports it instead of quietly taking defaults.
using FileCheck = std::function<bool(const QString& path)>;
bool FileThere(const QString& path);

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
QString UserConfigFolder();

// Where a save writes the settings file of a program whose executable lies in
// programFolder: beside it while that folder is writable (a build or a
// portable copy), else in this program's folder "kx518-card-utility" under
// configFolder (an installed program, whose folder belongs to the system).
QString SettingsFileLocation(const QString& programFolder, const FolderCheck& writable,
                             const QString& configFolder);

// The settings file read and the one a save writes. They differ only while
// the program's folder is write-protected, a settings file lies beside the
// program and the user has none yet: that file is read, and the first save
// writes the user's file (SettingsFileLocation) from its bytes.
struct SettingsFiles {
    QString read;
    QString write;
};

//                      beside the program  user's file  read     write
//   folder writable    any                 any          beside   beside
//   write-protected    there               missing      beside   user's
//   write-protected    any                 there        user's   user's
//   write-protected    missing             missing      user's   user's
SettingsFiles LocateSettingsFiles(const QString& programFolder, const FolderCheck& writable,
                                  const QString& configFolder, const FileCheck& there = FileThere);

// The settings files of the running executable and the user's configuration
// folder, looked up afresh at each call (the first save changes them), unless
// a test has pointed them elsewhere.
SettingsFiles CurrentSettingsFiles();
// The file every reader reads: CurrentSettingsFiles().read.
QString SettingsFilePath();
// One file for both reading and writing instead of the lookup (the command
// line's --settings); empty restores the lookup.
void UseSettingsFile(const QString& path);
// One file for both reading and writing; empty restores.
void OverrideSettingsFilePathForTesting(const QString& path);
// The settings files of a program lying in programFolder, with that folder
// check, under the user's configuration folder; overridden by a path given
// to OverrideSettingsFilePathForTesting. An empty folder restores.
void OverrideProgramFolderForTesting(const QString& programFolder, FolderCheck writable);

// Creates this program's folder under the user's configuration folder when
// iniPath lies in it and it is missing, as before the first save there. Any
// other missing folder is left missing: the save then fails and says so.
Outcome CreateUserSettingsFolder(const QString& iniPath);

// A value read from the settings file. Only a missing file gives the
// default; a file that is there but cannot be read (a folder of that name,
// no read permission, a read error) gives ok == false, no value, and the
// failure ("cannot read /x/DuvivOzu.ini: Is a directory"), so that nothing
// runs on a default the operator never chose.
template <typename T>
struct SettingRead {
    bool ok = false;
    T value{};
    Failure failure;  // when !ok
};

// Value of Settings/comname, "com1" when the file, section or key is missing.
SettingRead<QByteArray> ReadComName(const QString& iniPath);

// Device for COM<n>: Ports/COM<n> when present (case-insensitive), else
// /dev/ttyS<n-1>; empty for n < 1 without a mapping.
SettingRead<QString> DevicePathForPort(const QString& iniPath, int comNumber);

// Folder for saved logs: Settings/logdir when present, else the home folder.
// The value is taken as UTF-8 when it is valid UTF-8, else as code page 936,
// as a file edited on Windows holds it.
SettingRead<QString> LogFolder(const QString& iniPath);

// The languages Settings/language names; Chinese is the default.
inline constexpr char kChinese[] = "zh";
inline constexpr char kEnglish[] = "en";
// The language code value names (case and blanks around it aside), or an
// empty string for a value that names none.
QString KnownLanguage(const QString& value);

// Value of Settings/language as stored ("en", "zh"), "zh" when the file,
// section or key is missing.
SettingRead<QByteArray> ReadLanguage(const QString& iniPath);

// Sets Settings/comname, keeping everything else in the file byte for byte.
// Fails with the system's reason ("No space left on device", "File too
// large", "Permission denied") when the file cannot be written; the file
// then keeps every byte it had, and no temporary file is left beside it. A
// read-only file is not replaced.
Outcome WriteComName(const QString& iniPath, const QByteArray& value);

// Sets Ports/COM<comNumber> to devicePath (COM3=/dev/ttyUSB0) the same way:
// the mapping the reader finds is changed, or one line is added (with a
// [Ports] header when there is none).
Outcome WritePortDevice(const QString& iniPath, int comNumber, const QString& devicePath);

// The same, written to files.write. While that file is missing and
// files.read is another file, the new file starts from every byte of
// files.read (which stays as it is) and TakeSettingsMovedNotice then names
// it; once files.write is there, it alone is edited, so one SettingsFiles
// serves several writes in a row.
Outcome WriteComName(const SettingsFiles& files, const QByteArray& value);
Outcome WritePortDevice(const SettingsFiles& files, int comNumber, const QString& devicePath);
// Sets Settings/language the same way.
Outcome WriteLanguage(const SettingsFiles& files, const QByteArray& value);

// The path of the user's settings file after a save started it from the file
// beside the program, once: the next call gives nullopt until another such
// save. For the main window, to say where the settings are kept from now on.
std::optional<QString> TakeSettingsMovedNotice();

}  // namespace kx518
