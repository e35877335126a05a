// The settings file on arbitrary contents (the input is the file): every
// reader, then a save of comname=COM5, which must keep everything else in
// the file byte for byte.
//
// For every file: nothing crashes; a save that fails says why and leaves the
// file as it was; a save that succeeds reads back as COM5, keeps a UTF-8 BOM
// exactly when there was one, and changes the bytes inside one line at most
// (the value) or inserts whole lines.
//
// For a well-formed file, also: the readers give what a plain reading of the
// lines gives, the save succeeds, and every line but the comname line comes
// back with the same bytes, in order, blank lines and comments too, each with
// the line end it had. Well-formed here means a file whose reading by
// SimpleIni follows its lines:
// - no NUL byte, and every CR is the one before an LF;
// - every line, blanks (space, tab) at both ends aside, is empty, a comment
//   (';' or '#' first), a header "[name]" with a non-empty name, no bracket
//   inside and nothing after the ']', or any line that does not start with
//   '[' (a key line when it holds '=' after a non-empty key, else a line
//   SimpleIni skips).
// Sections and keys may repeat: names compare ASCII case-insensitively, and
// the last value read wins, as with SimpleIni. The comname line is the last
// comname key in a Settings section: the one the reader reads.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "device/Cp936.h"
#include "device/PortOpening.h"
#include "fuzz/FuzzCheck.h"
#include "settings/SettingsFile.h"

using namespace kx518;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

struct Line {
    enum class Kind { Blank, Comment, Header, Key, Skipped } kind;
    QByteArray content;  // the bytes before the line end
    QByteArray ending;   // "\r\n", "\n", or "" for a last line without one
    QByteArray section;  // of a key: its section's name, "" before any header
    QByteArray key;
    QByteArray value;
};

bool IsIniBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray Trimmed(const QByteArray& bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && IsIniBlank(bytes[begin])) ++begin;
    while (end > begin && IsIniBlank(bytes[end - 1])) --end;
    return bytes.mid(begin, end - begin);
}

QByteArray Lower(const QByteArray& name) {
    return name.toLower();
}

bool SameName(const QByteArray& a, const char* b) {
    return Lower(a) == Lower(b);
}

// The lines of a well-formed file (BOM left out), or nullopt for any other.
std::optional<std::vector<Line>> ParseWellFormed(QByteArray content) {
    if (content.startsWith(kBom)) content.remove(0, kBom.size());
    if (content.contains('\0')) return std::nullopt;
    for (qsizetype i = 0; i < content.size(); ++i)
        if (content[i] == '\r' && (i + 1 == content.size() || content[i + 1] != '\n'))
            return std::nullopt;

    std::vector<Line> lines;
    QByteArray section;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        Line line{};
        if (end < 0) {
            end = content.size();
        } else {
            line.ending = "\n";
        }
        line.content = content.mid(start, end - start);
        if (line.content.endsWith('\r')) {
            line.content.chop(1);
            line.ending.prepend('\r');
        }
        start = end + 1;

        const QByteArray trimmed = Trimmed(line.content);
        if (trimmed.isEmpty()) {
            line.kind = Line::Kind::Blank;
        } else if (trimmed[0] == ';' || trimmed[0] == '#') {
            line.kind = Line::Kind::Comment;
        } else if (trimmed[0] == '[') {
            const QByteArray inner = trimmed.mid(1, trimmed.size() - 2);
            if (trimmed.size() < 2 || !trimmed.endsWith(']') || inner.contains('[') ||
                inner.contains(']'))
                return std::nullopt;
            section = Trimmed(inner);
            if (section.isEmpty()) return std::nullopt;
            line.kind = Line::Kind::Header;
            line.section = section;
        } else {
            const qsizetype equals = trimmed.indexOf('=');
            line.kind = Line::Kind::Skipped;
            if (equals > 0) {
                line.kind = Line::Kind::Key;
                line.section = section;
                line.key = Trimmed(trimmed.left(equals));
                line.value = Trimmed(trimmed.mid(equals + 1));
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// What a reader of the file gets: the last value of each key, sections and
// keys matched without regard to case.
using Values = std::map<std::pair<QByteArray, QByteArray>, QByteArray>;

Values ValuesOf(const std::vector<Line>& lines) {
    Values values;
    for (const Line& line : lines)
        if (line.kind == Line::Kind::Key)
            values[{Lower(line.section), Lower(line.key)}] = line.value;
    return values;
}

std::optional<QByteArray> ValueOf(const Values& values, const char* section, const char* key) {
    const auto found = values.find({Lower(section), Lower(key)});
    if (found == values.end()) return std::nullopt;
    return found->second;
}

bool IsComNameLine(const Line& line) {
    return line.kind == Line::Kind::Key && SameName(line.section, "Settings") &&
           SameName(line.key, "comname");
}

// Index of the comname line the reader reads, or -1.
int ComNameLine(const std::vector<Line>& lines) {
    int found = -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (IsComNameLine(lines[i])) found = static_cast<int>(i);
    return found;
}

// A folder name as the reader takes it: UTF-8 when the bytes come back
// unchanged through UTF-8, else code page 936.
QString FolderName(const QByteArray& bytes) {
    const QString utf8 = QString::fromUtf8(bytes);
    return utf8.toUtf8() == bytes ? utf8 : FromCp936(bytes);
}

void CheckReaders(const std::vector<Line>& lines, const QString& path) {
    const Values values = ValuesOf(lines);
    FUZZ_CHECK(ReadComName(path).value == ValueOf(values, "Settings", "comname").value_or("com1"));
    for (int port = 0; port <= 9; ++port) {
        const QByteArray key = "COM" + QByteArray::number(port);
        const QByteArray mapped = ValueOf(values, "Ports", key.constData()).value_or(QByteArray());
        QString expected = QFile::decodeName(mapped);
        if (mapped.isEmpty())
            expected = port >= 1 ? QStringLiteral("/dev/ttyS%1").arg(port - 1) : QString();
        FUZZ_CHECK(DevicePathForPort(path, port).value == expected);
    }
    const QByteArray logDir = ValueOf(values, "Settings", "logdir").value_or(QByteArray());
    FUZZ_CHECK(LogFolder(path).value == (logDir.isEmpty() ? QDir::homePath() : FolderName(logDir)));
}

bool SameBytes(const Line& a, const Line& b) {
    return a.content == b.content && a.ending == b.ending;
}

// Every line but the comname line, byte for byte and in order. A changed
// comname line stays where it was; an added one (with a [Settings] header
// when the file had none) may come anywhere, and the line before it may gain
// the line end it lacked.
void CheckLinesKept(const std::vector<Line>& before, const std::vector<Line>& after) {
    const int comName = ComNameLine(before);
    if (comName >= 0) {
        FUZZ_CHECK(after.size() == before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (static_cast<int>(i) == comName) continue;
            FUZZ_CHECK(SameBytes(after[i], before[i]));
        }
        FUZZ_CHECK(IsComNameLine(after[comName]) && after[comName].value == "COM5");
        FUZZ_CHECK(after[comName].ending == before[comName].ending);
        return;
    }

    const bool hadSettings = std::any_of(before.begin(), before.end(), [](const Line& line) {
        return line.kind == Line::Kind::Header && SameName(line.section, "Settings");
    });
    std::vector<Line> kept;
    int added = 0;
    bool headerAdded = false;
    for (const Line& line : after) {
        if (IsComNameLine(line)) {
            FUZZ_CHECK(line.value == "COM5");
            ++added;
            continue;
        }
        if (!hadSettings && !headerAdded && line.kind == Line::Kind::Header &&
            line.content == "[Settings]") {
            headerAdded = true;
            continue;
        }
        kept.push_back(line);
    }
    FUZZ_CHECK(added == 1);
    FUZZ_CHECK(headerAdded == !hadSettings);
    FUZZ_CHECK(kept.size() == before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        FUZZ_CHECK(kept[i].content == before[i].content);
        if (!before[i].ending.isEmpty()) FUZZ_CHECK(kept[i].ending == before[i].ending);
    }
}

// The bytes of before that after does not share at either end.
QByteArray ChangedBytes(const QByteArray& before, const QByteArray& after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return before.mid(prefix, before.size() - prefix - suffix);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& content) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(content) == content.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A real folder: the save writes a temporary file beside the settings
    // file and renames it over.
    static QTemporaryDir folder(QFileInfo::exists(QStringLiteral("/dev/shm"))
                                    ? QStringLiteral("/dev/shm/kx518-fuzz-settings-XXXXXX")
                                    : QDir::tempPath() +
                                          QStringLiteral("/kx518-fuzz-settings-XXXXXX"));
    FUZZ_CHECK(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("DuvivOzu.ini"));
    const QByteArray original(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    WriteAll(path, original);

    const std::optional<std::vector<Line>> lines = ParseWellFormed(original);
    // The file is there and readable: no reader may report it otherwise.
    FUZZ_CHECK(ReadComName(path).ok);
    (void)PortNumberFromComName(ReadComName(path).value);
    for (int port = 0; port <= 9; ++port) FUZZ_CHECK(DevicePathForPort(path, port).ok);
    FUZZ_CHECK(LogFolder(path).ok);
    if (lines) CheckReaders(*lines, path);

    const Outcome written = WriteComName(path, "COM5");
    if (!written.ok()) {
        FUZZ_CHECK(!lines);  // nothing in a well-formed file stands in the way
        FUZZ_CHECK(!written.failure().reason.isEmpty());
        FUZZ_CHECK(ReadAll(path) == original);
        return 0;
    }
    const QByteArray saved = ReadAll(path);
    FUZZ_CHECK(ReadComName(path).value.toUpper() == "COM5");
    FUZZ_CHECK(saved.startsWith(kBom) == original.startsWith(kBom));
    const QByteArray changed = ChangedBytes(original, saved);
    FUZZ_CHECK(!changed.contains('\n') && !changed.contains('\r'));
    if (lines) {
        const std::optional<std::vector<Line>> after = ParseWellFormed(saved);
        FUZZ_CHECK(after.has_value());
        CheckLinesKept(*lines, *after);
    }
    return 0;
}
