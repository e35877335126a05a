#pragma once
// The operating notes shown beside the track panel, and how a folder is
// written for the operator.

#include <QString>
#include <QStringList>

namespace kx518 {

// The 19 lines of notes; logFolder is where saved logs go, as the operator
// reads it (DisplayFolder).
QStringList OperatingNotes(const QString& logFolder);

// A folder as the operator reads it: the home folder as "~/", others with a
// trailing "/".
QString DisplayFolder(const QString& folder);

}  // namespace kx518
