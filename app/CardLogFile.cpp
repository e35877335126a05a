#include "app/CardLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "operations/CardLogRules.h"
#include "settings/DurableFile.h"

namespace kx518 {

namespace {

// Far more saves than anyone makes in one second; stops an endless search
// in a folder that somehow holds every name.
constexpr int kMaxAttempts = 10000;

}  // namespace

SaveResult SaveCardLog(const QString& folder, const QDateTime& when, const QStringList& lines,
                       QString (*name)(const QDateTime&, int)) {
    const QByteArray bytes = EncodeLogLines(lines);

    SaveResult result;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        result.path = folder + QLatin1Char('/') + name(when, attempt);
        const QByteArray encoded = QFile::encodeName(result.path);

        // O_EXCL makes taking the name and creating the file one step, so a
        // log saved at the same moment by another instance is never replaced.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            result.failure = SystemFailure(QStringLiteral("create"), result.path, errno);
            return result;
        }

        // Saved means on the disk: the ledger lets go of the entries next.
        int failure = WriteAll(fd, bytes);
        if (failure == 0 && ::fsync(fd) != 0) failure = errno;
        if (::close(fd) != 0 && failure == 0) failure = errno;
        if (failure != 0) {
            ::unlink(encoded.constData());
            result.failure = SystemFailure(QStringLiteral("write"), result.path, failure);
            return result;
        }
        SyncFolder(folder);
        result.ok = true;
        return result;
    }
    result.failure = SystemFailure(QStringLiteral("create"), result.path, EEXIST);
    return result;
}

}  // namespace kx518
