#include "operations/CardLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>

#include "operations/CardDisk.h"

namespace kx518 {

namespace {

// Far more saves than anyone makes in one second; stops an endless search
// in a folder that somehow holds every name.
constexpr int kMaxAttempts = 10000;

}  // namespace

SaveResult SaveCardFile(const QString& folder, const QDateTime& when, const QByteArray& bytes,
                        FileNamer name, const std::function<Outcome(const QString& path)>& created,
                        const std::function<bool(const QString& path)>& reserved) {
    SaveResult result;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        result.path = folder + QLatin1Char('/') + name(when, attempt);
        if (reserved && reserved(result.path)) continue;
        const QByteArray encoded = QFile::encodeName(result.path);

        // O_EXCL makes taking the name and creating the file one step, so a
        // log saved at the same moment by another instance is never replaced.
        int fd = -1;
        if (const int failure = Disk().Open(encoded, O_WRONLY | O_CREAT | O_EXCL, 0644, &fd);
            failure != 0) {
            if (failure == EEXIST) continue;
            result.failure = SystemFailure(QStringLiteral("create"), result.path, failure);
            return result;
        }
        if (created) {
            if (const Outcome heard = created(result.path); !heard.ok()) {
                Disk().Close(fd);
                Disk().Remove(encoded);
                result.failure = heard.failure();
                return result;
            }
        }

        // Saved means on the disk: the ledger lets go of the entries next.
        int failure = DiskWriteAll(fd, bytes);
        if (failure == 0) failure = Disk().Sync(fd);
        if (const int closed = Disk().Close(fd); closed != 0 && failure == 0) failure = closed;
        if (failure == 0) failure = Disk().SyncFolder(QFile::encodeName(folder));
        if (failure != 0) {
            // Announced files are the announcer's to remove.
            if (!created) Disk().Remove(encoded);
            result.failure = SystemFailure(QStringLiteral("write"), result.path, failure);
            return result;
        }
        result.ok = true;
        return result;
    }
    result.failure = SystemFailure(QStringLiteral("create"), result.path, EEXIST);
    return result;
}

QString FindSavedFile(const QString& folder, const QDateTime& when, FileNamer name,
                      const QByteArray& bytes) {
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const QString path = folder + QLatin1Char('/') + name(when, attempt);
        struct stat info {};
        if (DiskLookUp(path, &info) != 0) return {};
        if (DiskFileHolds(path, bytes)) return path;
    }
    return {};
}

SaveResult SaveCardLog(const QString& folder, const QDateTime& when, const QStringList& lines,
                       FileNamer name) {
    return SaveCardFile(folder, when, EncodeLogLines(lines), name);
}

}  // namespace kx518
