#pragma once
// Saving the card log into a folder, under the name and in the bytes its
// rules give (operations/CardLogRules.h): a new file, written whole and
// synced before the save counts as done.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "device/Failure.h"

namespace kx518 {

struct SaveResult {
    bool ok = false;
    QString path;     // full name of the file written, or of the one that failed
    Failure failure;  // when !ok
};

// Creates a new file in folder (never replacing one) and writes lines.
SaveResult SaveCardLog(const QString& folder, const QDateTime& when, const QStringList& lines);

}  // namespace kx518
