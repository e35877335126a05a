#pragma once
// Saving the card log into a folder, under the name and in the bytes its
// rules give (operations/CardLogRules.h): a new file, written whole and
// synced before the save counts as done. Through the card records' disk
// (operations/CardDisk.h).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

#include "device/Failure.h"
#include "operations/CardLogRules.h"

namespace kx518 {

struct SaveResult {
    bool ok = false;
    QString path;     // full name of the file written, or of the one that failed
    Failure failure;  // when !ok
};

using FileNamer = QString (*)(const QDateTime&, int);

// Creates a new file in folder (never replacing one) under name(when,
// attempt), skipping names reserved says are taken, and writes bytes.
// created, when given, hears of the file once it is made and before anything
// is written into it; should it fail, the file is removed and the save fails
// with its failure. A file created and then not written whole is its
// announcer's to remove.
SaveResult SaveCardFile(const QString& folder, const QDateTime& when, const QByteArray& bytes,
                        FileNamer name,
                        const std::function<Outcome(const QString& path)>& created = {},
                        const std::function<bool(const QString& path)>& reserved = {});

// A file of exactly these bytes under one of the names a save would take
// (name(when, 1), name(when, 2), ... while they exist): that save, made
// already by a start killed before it could say so. Empty when none.
QString FindSavedFile(const QString& folder, const QDateTime& when, FileNamer name,
                      const QByteArray& bytes);

// Saves lines as a card log (code page 936, CR LF).
SaveResult SaveCardLog(const QString& folder, const QDateTime& when, const QStringList& lines,
                       FileNamer name = LogFileName);

}  // namespace kx518
