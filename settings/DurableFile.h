#pragma once
// Small pieces for files that must survive a crash or a power cut: writes
// that carry on after short writes, and the folder sync that makes a new
// name durable.

#include <QByteArray>
#include <QString>

#include "device/Failure.h"

namespace kx518 {

// Writes all of bytes to fd, carrying on after short writes and
// interruptions. Returns 0 or the errno of the failure.
int WriteAll(int fd, const QByteArray& bytes);

// Syncs a folder, so a file created or renamed in it keeps its name after a
// power cut. Returns 0 or the errno of the failure.
int SyncFolder(const QString& folder);

}  // namespace kx518
