#include "settings/SettingsFile.h"

#include <SimpleIni.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <string>

// How a save through SimpleIni treats a file that was not written by it:
// - kept: sections, keys and their order, comment lines, value bytes (any
//   code page), section/key name spelling, a UTF-8 BOM, CRLF line ends, and
//   "key=value" versus "key = value" (taken from the file's first key line).
// - rewritten into SimpleIni's own layout: two blank lines between sections
//   and after the leading comment, one blank line before a commented key,
//   no other blank lines, no spaces at line starts.
// - lost: comment lines after the last key, lines that hold no '=', and all
//   but one copy of a key given twice (the later value wins).
// A file the program wrote itself is already in that layout, so every later
// save leaves the untouched parts byte for byte.

namespace kx518 {

namespace {

constexpr char kFileName[] = "DuvivOzu.ini";
constexpr char kSettingsSection[] = "Settings";
constexpr char kPortsSection[] = "Ports";
constexpr char kComNameKey[] = "comname";
constexpr char kLogDirKey[] = "logdir";
constexpr char kDefaultComName[] = "com1";

QString& OverriddenPath() {
    static QString path;
    return path;
}

QString SystemReason(int savedErrno) {
    return QString::fromLocal8Bit(std::strerror(savedErrno));
}

// Value bytes must reach the file untouched (a file written on Windows may
// hold code page 936 text), so no UTF-8 handling and one value per key.
void Configure(CSimpleIniA& ini) {
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetQuotes(false);
    ini.SetAllowKeyOnly(false);
}

// The whole file; false with the reason when it cannot be read.
bool ReadBytes(const QString& path, QByteArray* bytes, QString* error) {
    // Qt's own words for this case would not be the system's reason.
    if (QFileInfo(path).isDir()) {
        *error = SystemReason(EISDIR);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// A value from the file, or nullopt when the file (readable or not), section
// or key is missing.
std::optional<QByteArray> ReadValue(const QString& iniPath, const char* section, const char* key) {
    QByteArray bytes;
    QString ignored;
    if (!ReadBytes(iniPath, &bytes, &ignored)) return std::nullopt;
    CSimpleIniA ini;
    Configure(ini);
    if (ini.LoadData(bytes.constData(), static_cast<size_t>(bytes.size())) < 0) {
        return std::nullopt;
    }
    const char* value = ini.GetValue(section, key, nullptr);
    if (value == nullptr) return std::nullopt;
    return QByteArray(value);
}

bool IsIniBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Whether the file's first "key=value" line puts blanks around '='.
bool UsesSpacesAroundEquals(const QByteArray& bytes) {
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) continue;
        const bool before = IsIniBlank(line[equals - 1]);
        const bool after = equals + 1 < line.size() && IsIniBlank(line[equals + 1]);
        return before || after;
    }
    return false;
}

}  // namespace

QString SettingsFilePath() {
    if (!OverriddenPath().isEmpty()) return OverriddenPath();
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kFileName);
}

void OverrideSettingsFilePathForTesting(const QString& path) {
    OverriddenPath() = path;
}

QByteArray ReadComName(const QString& iniPath) {
    return ReadValue(iniPath, kSettingsSection, kComNameKey).value_or(kDefaultComName);
}

std::optional<int> PortNumberFromComName(const QByteArray& comName) {
    if (comName.size() < 4) return std::nullopt;
    const char digit = comName[3];
    if (digit < '0' || digit > '9') return std::nullopt;
    return digit - '0';
}

QString DevicePathForPort(const QString& iniPath, int comNumber) {
    const QByteArray key = "COM" + QByteArray::number(comNumber);
    // A mapping left blank means no mapping.
    const QByteArray mapped =
        ReadValue(iniPath, kPortsSection, key.constData()).value_or(QByteArray());
    if (!mapped.isEmpty()) return QFile::decodeName(mapped);
    if (comNumber < 1) return {};
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
}

QString LogFolder(const QString& iniPath) {
    const QByteArray folder =
        ReadValue(iniPath, kSettingsSection, kLogDirKey).value_or(QByteArray());
    if (folder.isEmpty()) return QDir::homePath();
    return QFile::decodeName(folder);
}

bool WriteComName(const QString& iniPath, const QByteArray& value, QString* error) {
    QString reason;
    auto fail = [&](const QString& why) {
        if (error != nullptr) *error = why;
        return false;
    };

    // A line break would start a new entry; a NUL would cut the value.
    if (value.contains('\n') || value.contains('\r') || value.contains('\0')) {
        return fail(QStringLiteral("the port name holds a line break or NUL byte"));
    }

    // An existing file that cannot be read must not be replaced by one that
    // holds only this key.
    QByteArray original;
    const bool exists = QFileInfo::exists(iniPath);
    if (exists && !ReadBytes(iniPath, &original, &reason)) return fail(reason);

    CSimpleIniA ini;
    Configure(ini);
    if (ini.LoadData(original.constData(), static_cast<size_t>(original.size())) < 0) {
        return fail(SystemReason(ENOMEM));
    }
    ini.SetSpaces(UsesSpacesAroundEquals(original));
    // Names match case-insensitively, so an existing "ComName" in "[settings]"
    // is updated where it stands instead of gaining a twin.
    if (ini.SetValue(kSettingsSection, kComNameKey, value.constData()) < 0) {
        return fail(SystemReason(ENOMEM));
    }

    std::string saved;
    // The signature flag only writes a BOM when the file came with one.
    if (ini.Save(saved, true) < 0) return fail(SystemReason(ENOMEM));
    QByteArray output = QByteArray::fromStdString(saved);
    if (original.contains("\r\n")) output.replace("\n", "\r\n");

    // Replacing through a rename would get past a read-only file, so its
    // protection is honoured explicitly.
    if (exists && ::access(QFile::encodeName(iniPath).constData(), W_OK) != 0) {
        return fail(SystemReason(errno));
    }
    // Written beside the original and renamed over it, so a failed write
    // never leaves a truncated settings file.
    QSaveFile file(iniPath);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    if (file.write(output) != output.size()) {
        reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit()) return fail(file.errorString());
    return true;
}

}  // namespace kx518
