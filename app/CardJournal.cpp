#include "app/CardJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

#include "settings/DurableFile.h"
#include "settings/SettingsFile.h"

namespace kx518 {

namespace {

constexpr char kJournalName[] = "kx518-cards.journal";
constexpr char kUserFolderName[] = "kx518-card-utility";

bool Fail(QString* error, int savedErrno) {
    if (error != nullptr) *error = SystemReason(savedErrno);
    return false;
}

QString StateFolder() {
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    const QString base = !state.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(state))
                             ? QFile::decodeName(state)
                             : QDir::homePath() + QStringLiteral("/.local/state");
    return base + QLatin1Char('/') + QLatin1String(kUserFolderName);
}

}  // namespace

QString CardJournalPath(const QString& settingsPath) {
    const QString folder = QFileInfo(settingsPath).absolutePath();
    const QString userFolder =
        QDir::cleanPath(UserConfigFolder() + QLatin1Char('/') + QLatin1String(kUserFolderName));
    const bool userSettings = QDir::cleanPath(folder) == userFolder;
    const QString journalFolder = !userSettings && FolderWritable(folder) ? folder : StateFolder();
    return journalFolder + QLatin1Char('/') + QLatin1String(kJournalName);
}

namespace {

// Syncs and closes fd, then makes a new file's name durable with its folder.
int SyncAndClose(int fd, const QString& folder, bool syncFolder) {
    int failure = ::fdatasync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && syncFolder) SyncFolder(folder);
    return failure;
}

}  // namespace

void JournalSync::Start(int fd, const QString& folder, bool syncFolder) {
    Wait(nullptr);
    m_result = std::async(std::launch::async, SyncAndClose, fd, folder, syncFolder);
}

bool JournalSync::Wait(QString* error) {
    if (!m_result.valid()) return true;
    const int failure = m_result.get();
    return failure == 0 ? true : Fail(error, failure);
}

bool CardJournal::Append(const QStringList& entries, QString* error) {
    JournalSync sync;
    return Append(entries, sync, error) && sync.Wait(error);
}

bool CardJournal::Append(const QStringList& entries, JournalSync& sync, QString* error) {
    QByteArray bytes;
    for (const QString& entry : entries) {
        for (const QString& line : entry.split(QLatin1Char('\n'))) bytes += line.toUtf8() + '\n';
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    const bool created = !QFileInfo::exists(m_path);
    if (created && !QDir().mkpath(folder)) return Fail(error, EACCES);
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(error, errno);
    if (const int failure = WriteAll(fd, bytes); failure != 0) {
        ::close(fd);
        return Fail(error, failure);
    }
    sync.Start(fd, folder, created);
    return true;
}

QStringList CardJournal::Lines(QString* error) const {
    QFile file(m_path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        if (error != nullptr) *error = file.errorString();
        return {};
    }
    QByteArray bytes = file.readAll();
    // A line cut short by the end of the program was never acknowledged.
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    QStringList lines;
    for (const QByteArray& line : bytes.split('\n')) lines << QString::fromUtf8(line);
    lines.removeLast();  // after the last LF
    return lines;
}

bool CardJournal::Clear(QString* error) {
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? true : Fail(error, errno);
    int failure = 0;
    if (::ftruncate(fd, 0) != 0 || ::fsync(fd) != 0) failure = errno;
    ::close(fd);
    return failure == 0 ? true : Fail(error, failure);
}

}  // namespace kx518
