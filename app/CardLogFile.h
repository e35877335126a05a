#pragma once
// Saving the card log: a file named after the local date and time (unpadded
// numbers run together), one line per entry ending in CR LF, code page 936.
// A save never overwrites: a taken name gets "-2", "-3", ... before ".txt".

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kx518 {

// 9 s past 14:05 on 3 July 2025 -> "2025731459" (2025, 7, 3, 14, 5, 9).
QString LogFileBaseName(const QDateTime& when);

// Every line in code page 936 followed by "\r\n"; nothing for an empty list.
QByteArray EncodeLogLines(const QStringList& lines);

struct SaveResult {
    bool ok = false;
    QString path;   // full name of the file written, or of the one that failed
    QString error;  // the system's reason when !ok
};

// Creates a new file in folder (never replacing one) and writes lines.
SaveResult SaveCardLog(const QString& folder, const QDateTime& when, const QStringList& lines);

}  // namespace kx518
