#pragma once
// The card log's rules, free of files and widgets: when the log is saved and
// emptied, what its file is called, and the bytes the file holds. The log
// file is named after the local date and time (unpadded numbers run
// together), holds one line per entry ending in CR LF, in code page 936, and
// never replaces a file: a taken name gets "-2", "-3", ... before ".txt".

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kx518 {

// The log is saved and emptied once it shows this many display lines.
constexpr int kLogLineLimit = 2000;
inline bool LogIsFull(int displayLines) {
    return displayLines >= kLogLineLimit;
}

// 9 s past 14:05 on 3 July 2025 -> "2025731459" (2025, 7, 3, 14, 5, 9).
QString LogFileBaseName(const QDateTime& when);

// The file name of the attempt-th try at a save: "<base>.txt" first, then
// "<base>-2.txt", "<base>-3.txt", ...
QString LogFileName(const QDateTime& when, int attempt);

// The file of cards that may be written, found at a start. Nothing that
// gathers the saved logs ("*.txt", "<digits>*") takes it for one: it is
// named in words of the operator's language, "可能已写的卡-<base>.待核对"
// first, then "可能已写的卡-<base>-2.待核对", ... (texts::MaybeWrittenFileName).
QString MaybeWrittenFileName(const QDateTime& when, int attempt);

// The lines of that file: first one in the operator's language that says
// what it holds and what to do with the cards, then the cards' log lines,
// which stay as the saved logs have them.
QStringList MaybeWrittenFileLines(const QStringList& entries);
// Its bytes, as a saved log's: code page 936, CR LF.
QByteArray MaybeWrittenFileBytes(const QStringList& entries);

// Every line in code page 936 followed by "\r\n"; nothing for an empty list.
QByteArray EncodeLogLines(const QStringList& lines);

}  // namespace kx518
