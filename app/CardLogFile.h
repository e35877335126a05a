#pragma once
// Saving the card log into a folder, under the name and in the bytes its
// rules give (operations/CardLogRules.h): a new file, written whole and
// synced before the save counts as done.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "device/Failure.h"
#include "operations/CardLogRules.h"

namespace kx518 {

struct SaveResult {
    bool ok = false;
    QString path;     // full name of the file written, or of the one that failed
    Failure failure;  // when !ok
};

// Creates a new file in folder (never replacing one) and writes lines; name
// gives the file's name for each try.
SaveResult SaveCardLog(const QString& folder, const QDateTime& when, const QStringList& lines,
                       QString (*name)(const QDateTime&, int) = LogFileName);

}  // namespace kx518
