/*
 * Appends card log lines to a file, reads them back and empties it. Append writes the bytes on the
 * calling thread, then hands the open descriptor to a JournalSync, whose worker syncs and closes
 * it; Wait turns the worker's errno into an Outcome. The Append without a sync argument is the
 * other one followed by that Wait. Lines and Clear open the file afresh by its path.
 */
#include "app/CardJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "settings/DurableFile.h"
#include "settings/SettingsFile.h"

namespace kx518 {

namespace {

constexpr char kJournalName[] = "kx518-cards.journal";
constexpr char kUserFolderName[] = "kx518-card-utility";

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
    // The user's own folder may well be writable, so it is told apart by path before
    // FolderWritable is asked. Both sides are cleaned so that a different spelling, such as a
    // doubled slash, still compares equal.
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

void JournalSync::Start(int fd, const QString& path, bool syncFolder) {
    // A failure of the sync before is the caller's to ask for (Wait) before
    // it starts another; here it only must be over.
    static_cast<void>(Wait());
    m_path = path;
    // The async policy rules out a deferred task, which would run only inside Wait and leave
    // Settled false until then. The worker owns fd from here on and closes it.
    m_result = std::async(std::launch::async, SyncAndClose, fd, QFileInfo(path).absolutePath(),
                          syncFolder);
}

Outcome JournalSync::Wait() {
    if (!m_result.valid()) return {};
    // Taking the result leaves the future invalid, so a failure is reported once: a second Wait,
    // or the destructor's, returns success at once.
    const int failure = m_result.get();
    if (failure == 0) return {};
    return SystemFailure(QStringLiteral("sync"), m_path, failure);
}

bool JournalSync::Settled() const {
    return !m_result.valid() ||
           m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

Outcome CardJournal::Append(const QStringList& entries) {
    JournalSync sync;
    if (Outcome written = Append(entries, sync); !written.ok()) return written;
    return sync.Wait();
}

Outcome CardJournal::Append(const QStringList& entries, JournalSync& sync) {
    QByteArray bytes;
    for (const QString& entry : entries) {
        for (const QString& line : entry.split(QLatin1Char('\n'))) bytes += line.toUtf8() + '\n';
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    // Asked before the open, because O_CREAT makes the file and would hide that its name is new
    // and its folder needs a sync too.
    const bool created = !QFileInfo::exists(m_path);
    if (created) {
        std::error_code failed;
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), failed);
        if (failed) return SystemFailure(QStringLiteral("create"), folder, failed.value());
    }
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return SystemFailure(QStringLiteral("append to"), m_path, errno);
    if (const int failure = WriteAll(fd, bytes); failure != 0) {
        ::close(fd);
        return SystemFailure(QStringLiteral("append to"), m_path, failure);
    }
    sync.Start(fd, m_path, created);
    return {};
}

Outcome CardJournal::Lines(QStringList* lines) const {
    lines->clear();
    QFile file(m_path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        return Failure{QStringLiteral("read"), m_path, file.errorString()};
    }
    QByteArray bytes = file.readAll();
    // A line cut short by the end of the program was never acknowledged.
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    // With "a LF b LF c" on the disk, the cut leaves "a LF b LF", which splits into a, b and an
    // empty piece. A file that is empty or has no LF still gives one empty piece, so removeLast
    // has something to remove.
    for (const QByteArray& line : bytes.split('\n')) *lines << QString::fromUtf8(line);
    lines->removeLast();  // after the last LF
    return {};
}

Outcome CardJournal::Clear() {
    const QByteArray name = QFile::encodeName(m_path);
    // Without O_CREAT a missing journal stays missing and counts as empty.
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return SystemFailure(QStringLiteral("empty"), m_path, errno);
    }
    int failure = 0;
    if (::ftruncate(fd, 0) != 0 || ::fsync(fd) != 0) failure = errno;
    ::close(fd);
    if (failure == 0) return {};
    return SystemFailure(QStringLiteral("empty"), m_path, failure);
}

}  // namespace kx518
