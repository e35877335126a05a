#include "settings/SettingsFile.h"

#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "device/Cp936.h"
#include "device/Report.h"

// Reading goes through SimpleIni; writing does not, as SimpleIni's save lays
// the file out anew and drops comment lines after the last key, lines without
// '=' and repeated keys. The writers edit the bytes instead: they change the
// one value the reader reads, or add that one line (and its section header
// when there is none); comments, blank lines, line ends, a UTF-8 BOM and
// bytes in any code page stay as they are.

namespace kx518 {

namespace {

constexpr char kFileName[] = "DuvivOzu.ini";
// This program's folder under the user's configuration folder.
constexpr char kUserFolderName[] = "kx518-card-utility";
constexpr char kSettingsSection[] = "Settings";
constexpr char kPortsSection[] = "Ports";
constexpr char kComNameKey[] = "comname";
constexpr char kLogDirKey[] = "logdir";
constexpr char kDefaultComName[] = "com1";
constexpr char kLanguageKey[] = "language";
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

QString& OverriddenPath() {
    static QString path;
    return path;
}

struct ProgramFolderOverride {
    QString folder;
    FolderCheck writable;
};

ProgramFolderOverride& OverriddenProgramFolder() {
    static ProgramFolderOverride program;
    return program;
}

// Set by a save that started the user's file from the one beside the program.
std::optional<QString>& MovedNotice() {
    static std::optional<QString> path;
    return path;
}

// Values are bytes in any code page (a file written on Windows may hold code
// page 936 text), so no UTF-8 handling; a key given twice reads as its last.
void Configure(CSimpleIniA& ini) {
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetQuotes(false);
    ini.SetAllowKeyOnly(false);
}

enum class FileRead { Read, Missing, Unreadable };

// Far above any settings file (a few lines); what is larger is not one, and
// reading it whole (/dev/zero, a log named by mistake) would eat the memory.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

QString TooLargeReason() {
    return QStringLiteral("larger than %1 bytes, no settings file").arg(kMaxSettingsBytes);
}

// The whole file. Only a name under which there is nothing counts as
// missing; anything else that stops the reading is Unreadable, with the
// system's reason.
FileRead ReadBytes(const QString& path, QByteArray* bytes, QString* error) {
    // Opened here rather than by QFile, whose words for a failed open hide
    // whether the file was missing. Without waiting: a FIFO in the file's
    // place would block the open until a writer came, before any window.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return FileRead::Missing;
        *error = SystemReason(errno);
        return FileRead::Unreadable;
    }
    struct stat info {};
    QString refusal;
    if (::fstat(fd, &info) != 0) {
        refusal = SystemReason(errno);
    } else if (S_ISDIR(info.st_mode)) {
        refusal = SystemReason(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        refusal = QStringLiteral("not a regular file");
    } else if (info.st_size > kMaxSettingsBytes) {
        refusal = TooLargeReason();
    }
    if (!refusal.isEmpty()) {
        ::close(fd);
        *error = refusal;
        return FileRead::Unreadable;
    }
    QFile file;
    FileRead result = FileRead::Read;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        result = FileRead::Unreadable;
    } else {
        // Bounded even if the file grows while it is read.
        *bytes = file.read(kMaxSettingsBytes + 1);
        if (file.error() != QFileDevice::NoError) {
            result = FileRead::Unreadable;
        } else if (bytes->size() > kMaxSettingsBytes) {
            bytes->clear();
            file.close();
            ::close(fd);
            *error = TooLargeReason();
            return FileRead::Unreadable;
        }
    }
    if (result == FileRead::Unreadable) *error = file.errorString();
    file.close();
    ::close(fd);
    return result;
}

// A value as SimpleIni reads it from the file's bytes, or nullopt when the
// section or key is missing.
std::optional<QByteArray> ValueIn(const QByteArray& bytes, const char* section, const char* key) {
    CSimpleIniA ini;
    Configure(ini);
    if (ini.LoadData(bytes.constData(), static_cast<size_t>(bytes.size())) < 0) {
        return std::nullopt;
    }
    const char* value = ini.GetValue(section, key, nullptr);
    if (value == nullptr) return std::nullopt;
    return QByteArray(value);
}

// A value from the file; ok with nullopt when the file, section or key is
// missing.
SettingRead<std::optional<QByteArray>> ReadValue(const QString& iniPath, const char* section,
                                                 const char* key) {
    SettingRead<std::optional<QByteArray>> read;
    QByteArray bytes;
    QString reason;
    switch (ReadBytes(iniPath, &bytes, &reason)) {
        case FileRead::Unreadable:
            read.failure = Failure{QStringLiteral("read"), iniPath, reason};
            return read;
        case FileRead::Missing:
            break;
        case FileRead::Read:
            read.value = ValueIn(bytes, section, key);
            break;
    }
    read.ok = true;
    return read;
}

// The setting made from a value read, or the reason the file was unreadable.
template <typename T, typename Make>
SettingRead<T> Convert(const SettingRead<std::optional<QByteArray>>& read, Make make) {
    SettingRead<T> result;
    result.ok = read.ok;
    result.failure = read.failure;
    if (read.ok) result.value = make(read.value);
    return result;
}

// A folder name in the file's bytes: UTF-8 when they are valid UTF-8, else
// code page 936, as a file edited on a Chinese Windows holds it.
QString DecodeFolderName(const QByteArray& bytes) {
    // Stateless: a sequence cut short at the end is an error too. A leading
    // BOM stays in the name.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString name = utf8.decode(bytes);
    if (!utf8.hasError()) return name;
    return FromCp936(bytes);
}

// The characters SimpleIni skips around names and values; it ends a line at
// CR LF, LF or a lone CR.
bool IsIniSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

qsizetype EndOfLine(const QByteArray& text, qsizetype pos) {
    while (pos < text.size() && !IsLineEnd(text[pos])) ++pos;
    return pos;
}

// Just past the line end at lineEnd; CR LF counts as one.
qsizetype PastLineEnd(const QByteArray& text, qsizetype lineEnd) {
    if (lineEnd + 1 < text.size() && text[lineEnd] == '\r' && text[lineEnd + 1] == '\n') {
        return lineEnd + 2;
    }
    return lineEnd + 1;
}

// Names compare as SimpleIni compares them: ASCII letters in any case, blanks
// around the name left out.
bool IsName(const QByteArray& text, qsizetype begin, qsizetype end, const char* name) {
    while (end > begin && IsIniSpace(text[end - 1])) --end;
    return text.mid(begin, end - begin).compare(name, Qt::CaseInsensitive) == 0;
}

// Where a key's value stands in the text, or where it should go.
struct ValuePlace {
    // The value the reader takes (the last such key in any such section).
    qsizetype valueBegin = -1;
    qsizetype valueEnd = -1;
    // The line a missing key goes after: the last key line of the section,
    // or its first header when it holds no key; -1 without the section.
    qsizetype lastLineEnd = -1;
    // A '[' with only blanks after it: SimpleIni would take the next line
    // as its name, so a section is added before it rather than after.
    qsizetype danglingBracket = -1;
};

// Walks the text the way SimpleIni's parser does (FindEntry, with quotes,
// multi-line values and key-only lines off), so the value changed is the one
// the reader reads. Its quirks are followed too: a header's name may start on
// a later line than its '[', and keys after a header with no ']' belong to no
// section the reader can be asked for.
ValuePlace FindValue(const QByteArray& text, const char* section, const char* key) {
    ValuePlace place;
    qsizetype headerLineEnd = -1;
    bool inSection = false;
    qsizetype pos = 0;
    for (;;) {
        while (pos < text.size() && IsIniSpace(text[pos])) ++pos;
        if (pos == text.size()) break;
        const char first = text[pos];
        if (first == ';' || first == '#') {
            pos = EndOfLine(text, pos);
            continue;
        }
        if (first == '[') {
            const qsizetype bracket = pos++;
            while (pos < text.size() && IsIniSpace(text[pos])) ++pos;
            if (pos == text.size()) place.danglingBracket = bracket;
            const qsizetype nameBegin = pos;
            while (pos < text.size() && text[pos] != ']' && !IsLineEnd(text[pos])) ++pos;
            inSection =
                pos < text.size() && text[pos] == ']' && IsName(text, nameBegin, pos, section);
            pos = EndOfLine(text, pos);
            if (inSection && headerLineEnd < 0) headerLineEnd = pos;
            continue;
        }
        const qsizetype keyBegin = pos;
        while (pos < text.size() && text[pos] != '=' && !IsLineEnd(text[pos])) ++pos;
        // A line without '=' or without a key is no entry.
        if (pos == text.size() || text[pos] != '=' || pos == keyBegin) {
            pos = EndOfLine(text, pos);
            continue;
        }
        const bool isKey = IsName(text, keyBegin, pos, key);
        ++pos;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        const qsizetype valueBegin = pos;
        pos = EndOfLine(text, pos);
        if (!inSection) continue;
        place.lastLineEnd = pos;
        if (isKey) {
            place.valueBegin = valueBegin;
            place.valueEnd = pos;
            while (place.valueEnd > valueBegin && IsIniSpace(text[place.valueEnd - 1])) {
                --place.valueEnd;
            }
        }
    }
    if (place.lastLineEnd < 0) place.lastLineEnd = headerLineEnd;
    return place;
}

// Added lines end like the file's first line; a file with no line end yet
// gets CR LF, as it may be moved to Windows.
QByteArray LineEndFor(const QByteArray& text) {
    qsizetype first = 0;
    while (first < text.size() && !IsLineEnd(text[first])) ++first;
    if (first == text.size()) return "\r\n";
    return text.mid(first, 2) == "\r\n" ? "\r\n" : "\n";
}

// The file's bytes with section/key set to value.
QByteArray WithValue(const QByteArray& original, const char* section, const char* key,
                     const QByteArray& value) {
    // SimpleIni skips a BOM and stops reading at the first NUL byte, so the
    // edit happens between the two and both ends are kept as they are.
    const qsizetype bomSize = original.startsWith(kUtf8Bom) ? qsizetype(sizeof(kUtf8Bom) - 1) : 0;
    const qsizetype nul = original.indexOf('\0', bomSize);
    const qsizetype textEnd = nul < 0 ? original.size() : nul;
    QByteArray text = original.mid(bomSize, textEnd - bomSize);
    const QByteArray before = original.left(bomSize);
    const QByteArray after = original.mid(textEnd);

    const ValuePlace place = FindValue(text, section, key);
    if (place.valueBegin >= 0) {
        return before + text.replace(place.valueBegin, place.valueEnd - place.valueBegin, value) +
               after;
    }

    const QByteArray lineEnd = LineEndFor(original.mid(bomSize));
    QByteArray added = QByteArray(key) + '=' + value + lineEnd;
    qsizetype at = text.size();
    bool startsALine = text.isEmpty() || IsLineEnd(text.back());
    if (place.lastLineEnd >= 0) {
        startsALine = place.lastLineEnd < text.size();
        if (startsALine) at = PastLineEnd(text, place.lastLineEnd);
    } else {
        added.prepend('[' + QByteArray(section) + ']' + lineEnd);
        if (place.danglingBracket >= 0) {
            // Only blanks, if anything, stand before it on its line.
            at = place.danglingBracket;
            startsALine = true;
        }
    }
    if (!startsALine) added.prepend(lineEnd);
    return before + text.insert(at, added) + after;
}

}  // namespace

QString UserConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

bool FolderWritable(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

bool FileThere(const QString& path) {
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}

QString SettingsFileLocation(const QString& programFolder, const FolderCheck& writable,
                             const QString& configFolder) {
    const QString folder = writable(programFolder)
                               ? programFolder
                               : configFolder + QLatin1Char('/') + QLatin1String(kUserFolderName);
    return folder + QLatin1Char('/') + QLatin1String(kFileName);
}

SettingsFiles LocateSettingsFiles(const QString& programFolder, const FolderCheck& writable,
                                  const QString& configFolder, const FileCheck& there) {
    const QString written = SettingsFileLocation(programFolder, writable, configFolder);
    const QString beside = programFolder + QLatin1Char('/') + QLatin1String(kFileName);
    // A file an administrator left beside an installed program holds the
    // port mapping and log folder for this machine; it counts until the
    // user's own file exists.
    if (written != beside && !there(written) && there(beside)) return {beside, written};
    return {written, written};
}

SettingsFiles CurrentSettingsFiles() {
    if (!OverriddenPath().isEmpty()) return {OverriddenPath(), OverriddenPath()};
    const ProgramFolderOverride& program = OverriddenProgramFolder();
    if (!program.folder.isEmpty()) {
        return LocateSettingsFiles(program.folder, program.writable, UserConfigFolder());
    }
    return LocateSettingsFiles(QCoreApplication::applicationDirPath(), FolderWritable,
                               UserConfigFolder());
}

QString SettingsFilePath() {
    return CurrentSettingsFiles().read;
}

void UseSettingsFile(const QString& path) {
    OverriddenPath() = path;
}

void OverrideSettingsFilePathForTesting(const QString& path) {
    UseSettingsFile(path);
}

void OverrideProgramFolderForTesting(const QString& programFolder, FolderCheck writable) {
    OverriddenProgramFolder() = {programFolder, std::move(writable)};
}

std::optional<QString> TakeSettingsMovedNotice() {
    std::optional<QString> notice;
    notice.swap(MovedNotice());
    return notice;
}

Outcome CreateUserSettingsFolder(const QString& iniPath) {
    const QString folder = QFileInfo(iniPath).absolutePath();
    const QString userFolder =
        QDir::cleanPath(UserConfigFolder() + QLatin1Char('/') + QLatin1String(kUserFolderName));
    if (QDir::cleanPath(folder) != userFolder || QFileInfo(folder).isDir()) return {};
    // Not QDir::mkpath, which does not say why it failed.
    std::error_code failed;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), failed);
    if (!failed) return {};
    return SystemFailure(QStringLiteral("create"), folder, failed.value());
}

SettingRead<QByteArray> ReadComName(const QString& iniPath) {
    return Convert<QByteArray>(
        ReadValue(iniPath, kSettingsSection, kComNameKey),
        [](const std::optional<QByteArray>& value) { return value.value_or(kDefaultComName); });
}

SettingRead<QByteArray> ReadLanguage(const QString& iniPath) {
    return Convert<QByteArray>(
        ReadValue(iniPath, kSettingsSection, kLanguageKey),
        [](const std::optional<QByteArray>& value) { return value.value_or(kChinese); });
}

QString KnownLanguage(const QString& value) {
    const QString code = value.trimmed().toLower();
    if (code == QLatin1String(kChinese) || code == QLatin1String(kEnglish)) return code;
    return QString();
}

SettingRead<QString> DevicePathForPort(const QString& iniPath, int comNumber) {
    const QByteArray key = "COM" + QByteArray::number(comNumber);
    return Convert<QString>(ReadValue(iniPath, kPortsSection, key.constData()),
                            [comNumber](const std::optional<QByteArray>& value) {
                                // A mapping left blank means no mapping.
                                const QByteArray mapped = value.value_or(QByteArray());
                                if (!mapped.isEmpty()) return QFile::decodeName(mapped);
                                if (comNumber < 1) return QString();
                                return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
                            });
}

SettingRead<QString> LogFolder(const QString& iniPath) {
    return Convert<QString>(ReadValue(iniPath, kSettingsSection, kLogDirKey),
                            [](const std::optional<QByteArray>& value) {
                                const QByteArray folder = value.value_or(QByteArray());
                                if (folder.isEmpty()) return QDir::homePath();
                                return DecodeFolderName(folder);
                            });
}

namespace {

// Writes all of bytes; 0, or the errno of the write that failed.
int WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return 0;
}

// The file a name leads to: a link is followed, so that the save replaces
// the file it points at and the link stays a link.
QString FinalTarget(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth) {
        info.setFile(info.symLinkTarget());
    }
    return info.isSymLink() ? path : info.filePath();
}

// Replaces the file at path with bytes, or leaves it as it was. The new
// bytes go to a temporary file in the same folder, which must be written
// whole and on the disk (a full disk fails a write or the fsync) before the
// rename puts it in place in one step; on any failure it is removed. The
// folder is synced last so that the rename itself outlives a power cut.
Outcome ReplaceFile(const QString& path, const QByteArray& bytes) {
    const QString target = FinalTarget(path);
    const QFileInfo targetInfo(target);
    const QByteArray name = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(targetInfo.absolutePath());

    // A file replaced keeps its permissions; a new one is readable by all,
    // as the files an editor writes.
    mode_t mode = 0644;
    struct stat old;
    if (::stat(name.constData(), &old) == 0) mode = old.st_mode & 07777;

    // Hidden, so a file left by a power cut halfway does not sit among the
    // user's files under a name like the settings file's.
    QByteArray temporary =
        folder + "/." + QFile::encodeName(targetInfo.fileName()) + QByteArray(".XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return SystemFailure(QStringLiteral("write"), path, errno);
    int failure = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (failure == 0) failure = WriteAll(fd, bytes);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // Some file systems report a failed write only at the close.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temporary.constData(), name.constData()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temporary.constData());
        return SystemFailure(QStringLiteral("write"), path, failure);
    }

    // The new file is in place and on the disk, so the save stands; a
    // folder that cannot be synced only risks the old file after a power
    // cut, which is said but does not fail the save.
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int folderFailure = folderFd < 0 ? errno : 0;
    // EINVAL: a file system that has nothing to sync for a folder.
    if (folderFd >= 0 && ::fsync(folderFd) != 0 && errno != EINVAL) folderFailure = errno;
    if (folderFd >= 0) ::close(folderFd);
    if (folderFailure != 0) {
        Report(SystemFailure(QStringLiteral("sync the folder of"), target, folderFailure));
    }
    return {};
}

// Sets section/key to value in files.write, keeping everything else in the
// file byte for byte; what names the value in the refusals ("the port
// name").
// A write of files.write that does not happen, and why.
Failure WriteRefused(const SettingsFiles& files, const QString& why) {
    return Failure{QStringLiteral("write"), files.write, why};
}

Outcome WriteValue(const SettingsFiles& files, const char* section, const char* key,
                   const QByteArray& value, const QString& what) {
    QString reason;
    auto fail = [&files](const QString& why) { return WriteRefused(files, why); };

    // A line break would start a new entry; a NUL would cut the value.
    if (value.contains('\n') || value.contains('\r') || value.contains('\0')) {
        return fail(QStringLiteral("%1 holds a line break or NUL byte").arg(what));
    }

    // An existing file that cannot be read must not be replaced by one that
    // holds only this key.
    QByteArray original;
    FileRead read = ReadBytes(files.write, &original, &reason);
    if (read == FileRead::Unreadable) return fail(reason);
    const bool exists = read == FileRead::Read;
    // The user's first file starts as the one beside the program, so its
    // other settings carry over; neither can be lost through the other.
    bool carriedOver = false;
    if (!exists && files.read != files.write) {
        read = ReadBytes(files.read, &original, &reason);
        if (read == FileRead::Unreadable)
            return Failure{QStringLiteral("read"), files.read, reason};
        carriedOver = read == FileRead::Read;
    }

    const QByteArray output = WithValue(original, section, key, value);
    // Blanks around the value, for one, would be trimmed by the reader.
    if (ValueIn(output, section, key) != value) {
        return fail(QStringLiteral("%1 would not read back as written").arg(what));
    }

    // Replacing through a rename would get past a read-only file, so its
    // protection is honoured explicitly.
    if (exists && ::access(QFile::encodeName(files.write).constData(), W_OK) != 0) {
        return fail(SystemReason(errno));
    }
    const Outcome replaced = ReplaceFile(files.write, output);
    if (!replaced.ok()) return replaced;
    if (carriedOver) MovedNotice() = files.write;
    return {};
}

}  // namespace

Outcome WriteComName(const SettingsFiles& files, const QByteArray& value) {
    return WriteValue(files, kSettingsSection, kComNameKey, value, QStringLiteral("the port name"));
}

Outcome WriteComName(const QString& iniPath, const QByteArray& value) {
    return WriteComName(SettingsFiles{iniPath, iniPath}, value);
}

Outcome WritePortDevice(const SettingsFiles& files, int comNumber, const QString& devicePath) {
    if (comNumber < 1)
        return WriteRefused(files, QStringLiteral("COM%1 names no port").arg(comNumber));
    // An empty mapping reads as no mapping at all.
    if (devicePath.isEmpty())
        return WriteRefused(files, QStringLiteral("the device path is empty"));
    const QByteArray key = "COM" + QByteArray::number(comNumber);
    return WriteValue(files, kPortsSection, key.constData(), QFile::encodeName(devicePath),
                      QStringLiteral("the device path"));
}

Outcome WritePortDevice(const QString& iniPath, int comNumber, const QString& devicePath) {
    return WritePortDevice(SettingsFiles{iniPath, iniPath}, comNumber, devicePath);
}

Outcome WriteLanguage(const SettingsFiles& files, const QByteArray& value) {
    return WriteValue(files, kSettingsSection, kLanguageKey, value, QStringLiteral("the language"));
}

}  // namespace kx518
