#pragma once
// The one door through which the card records reach the disk: the ledger,
// the saved logs, the may-be-written files and the old journal. Each call is
// one system call's worth of work and gives back 0 or the errno of its
// failure, so a test can put a disk of its own in place (SetCardDiskForTesting)
// and fail, count or cut any one of them.

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace kx518 {

class CardDisk {
  public:
    virtual ~CardDisk() = default;
    // *fd: the descriptor opened.
    virtual int Open(const QByteArray& path, int flags, mode_t mode, int* fd);
    // *done: bytes written or read (0 at the end of a file).
    virtual int Write(int fd, const char* data, size_t size, size_t* done);
    virtual int Read(int fd, char* data, size_t size, size_t* done);
    // Makes what was written to fd durable (its data and size).
    virtual int Sync(int fd);
    virtual int Close(int fd);
    virtual int Truncate(int fd, off_t size);
    virtual int Rename(const QByteArray& from, const QByteArray& to);
    virtual int Remove(const QByteArray& path);
    // Makes the names in a folder durable.
    virtual int SyncFolder(const QByteArray& folder);
    virtual int MakeFolder(const QByteArray& folder);
    virtual int Stat(const QByteArray& path, struct stat* info);
    virtual int StatOpen(int fd, struct stat* info);
};

// The disk in use: the real one unless a test put another in place.
CardDisk& Disk();
// nullptr puts the real disk back.
void SetCardDiskForTesting(CardDisk* disk);

// Pieces built on the door.
// Writes all of bytes, carrying on after short writes; 0 or the errno.
int DiskWriteAll(int fd, const QByteArray& bytes);
// Reads up to max bytes into *bytes, to the end of the file; 0 or the errno.
int DiskReadUpTo(int fd, qint64 max, QByteArray* bytes);
// Syncs the folder that holds path.
int DiskSyncFolderOf(const QString& path);
// Makes folder and the folders above it as needed.
int DiskMakeFolders(const QString& folder);
// Whether path names an existing file of any kind (0), none (ENOENT), or
// cannot be looked at (another errno).
int DiskLookUp(const QString& path, struct stat* info);
// A free name beside path for a file put aside: path.<why>-<date>-<time>,
// then -2, -3, ... Nothing is replaced.
QString DiskAsideName(const QString& path, const QString& why);
// Whether path is a regular file of exactly these bytes.
bool DiskFileHolds(const QString& path, const QByteArray& bytes);

}  // namespace kx518
