#include "operations/CardDisk.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace kx518 {

namespace {

CardDisk*& Installed() {
    static CardDisk* disk = nullptr;
    return disk;
}

int Errno(bool failed) {
    return failed ? errno : 0;
}

}  // namespace

int CardDisk::Open(const QByteArray& path, int flags, mode_t mode, int* fd) {
    do {
        *fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (*fd < 0 && errno == EINTR);
    return Errno(*fd < 0);
}

int CardDisk::Write(int fd, const char* data, size_t size, size_t* done) {
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    *done = written < 0 ? 0 : static_cast<size_t>(written);
    return Errno(written < 0);
}

int CardDisk::Read(int fd, char* data, size_t size, size_t* done) {
    ssize_t read;
    do {
        read = ::read(fd, data, size);
    } while (read < 0 && errno == EINTR);
    *done = read < 0 ? 0 : static_cast<size_t>(read);
    return Errno(read < 0);
}

int CardDisk::Sync(int fd) {
    return Errno(::fsync(fd) != 0);
}

int CardDisk::Close(int fd) {
    return Errno(::close(fd) != 0);
}

int CardDisk::Truncate(int fd, off_t size) {
    return Errno(::ftruncate(fd, size) != 0);
}

int CardDisk::Rename(const QByteArray& from, const QByteArray& to) {
    return Errno(::rename(from.constData(), to.constData()) != 0);
}

int CardDisk::Remove(const QByteArray& path) {
    return Errno(::unlink(path.constData()) != 0);
}

int CardDisk::SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int failure = Errno(::fsync(fd) != 0);
    ::close(fd);
    return failure;
}

int CardDisk::MakeFolder(const QByteArray& folder) {
    return Errno(::mkdir(folder.constData(), 0755) != 0);
}

int CardDisk::Stat(const QByteArray& path, struct stat* info) {
    return Errno(::stat(path.constData(), info) != 0);
}

int CardDisk::StatOpen(int fd, struct stat* info) {
    return Errno(::fstat(fd, info) != 0);
}

CardDisk& Disk() {
    static CardDisk real;
    return Installed() != nullptr ? *Installed() : real;
}

void SetCardDiskForTesting(CardDisk* disk) {
    Installed() = disk;
}

int DiskWriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    auto left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        size_t done = 0;
        if (const int failure = Disk().Write(fd, data, left, &done); failure != 0) return failure;
        if (done == 0) return EIO;  // a write that takes nothing would never end
        data += done;
        left -= done;
    }
    return 0;
}

int DiskReadUpTo(int fd, qint64 max, QByteArray* bytes) {
    // In blocks: the card records are read a block at a time, not a byte.
    constexpr qint64 kBlock = 64 * 1024;
    bytes->clear();
    while (bytes->size() < max) {
        const qint64 want = std::min(kBlock, max - bytes->size());
        const qsizetype at = bytes->size();
        bytes->resize(at + want);
        size_t done = 0;
        const int failure = Disk().Read(fd, bytes->data() + at, static_cast<size_t>(want), &done);
        bytes->resize(at + static_cast<qsizetype>(done));
        if (failure != 0) return failure;
        if (done == 0) break;
    }
    return 0;
}

int DiskSyncFolderOf(const QString& path) {
    return Disk().SyncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
}

int DiskMakeFolders(const QString& folder) {
    struct stat info {};
    const QString clean = QFileInfo(folder).absoluteFilePath();
    if (Disk().Stat(QFile::encodeName(clean), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean) {
        if (const int failure = DiskMakeFolders(parent); failure != 0) return failure;
    }
    const int failure = Disk().MakeFolder(QFile::encodeName(clean));
    return failure == EEXIST ? 0 : failure;
}

int DiskLookUp(const QString& path, struct stat* info) {
    return Disk().Stat(QFile::encodeName(path), info);
}

QString DiskAsideName(const QString& path, const QString& why) {
    const QString base = path + QLatin1Char('.') + why + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = base;
    struct stat info {};
    for (int attempt = 2; DiskLookUp(name, &info) != ENOENT; ++attempt)
        name = base + QStringLiteral("-%1").arg(attempt);
    return name;
}

bool DiskFileHolds(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (Disk().Stat(name, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != bytes.size())
        return false;
    int fd = -1;
    if (Disk().Open(name, O_RDONLY | O_NONBLOCK, 0, &fd) != 0) return false;
    QByteArray there;
    const int failure = DiskReadUpTo(fd, bytes.size() + 1, &there);
    Disk().Close(fd);
    return failure == 0 && there == bytes;
}

}  // namespace kx518
