#include "app/CardLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "device/Cp936.h"
#include "settings/DurableFile.h"

namespace kx518 {

namespace {

// Far more saves than anyone makes in one second; stops an endless search
// in a folder that somehow holds every name.
constexpr int kMaxSuffix = 10000;

}  // namespace

QString LogFileBaseName(const QDateTime& when) {
    const QDate date = when.date();
    const QTime time = when.time();
    return QString::number(date.year()) + QString::number(date.month()) +
           QString::number(date.day()) + QString::number(time.hour()) +
           QString::number(time.minute()) + QString::number(time.second());
}

QByteArray EncodeLogLines(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += ToCp936(line);
        bytes += "\r\n";
    }
    return bytes;
}

SaveResult SaveCardLog(const QString& folder, const QDateTime& when, const QStringList& lines) {
    const QByteArray bytes = EncodeLogLines(lines);
    const QString base = folder + QLatin1Char('/') + LogFileBaseName(when);

    SaveResult result;
    for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
        result.path = base + (suffix == 1 ? QString() : QStringLiteral("-%1").arg(suffix)) +
                      QStringLiteral(".txt");
        const QByteArray name = QFile::encodeName(result.path);

        // O_EXCL makes taking the name and creating the file one step, so a
        // log saved at the same moment by another instance is never replaced.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            result.error = SystemReason(errno);
            return result;
        }

        // Saved means on the disk: the journal lets go of the entries next.
        int failure = WriteAll(fd, bytes);
        if (failure == 0 && ::fsync(fd) != 0) failure = errno;
        if (::close(fd) != 0 && failure == 0) failure = errno;
        if (failure != 0) {
            ::unlink(name.constData());
            result.error = SystemReason(failure);
            return result;
        }
        SyncFolder(folder);
        result.ok = true;
        return result;
    }
    result.error = SystemReason(EEXIST);
    return result;
}

}  // namespace kx518
