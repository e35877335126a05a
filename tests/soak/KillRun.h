#pragma once
// The numbered run of the kill test, as the operator and the test both see
// it: the card numbers NO.0001, NO.0002, ..., and what the saved logs and
// the may-be-written lists in the log folder hold.

#include <QMap>
#include <QString>
#include <QStringList>

namespace kx518test {

// Card n of a run that ends at card last, with as many digits as last needs
// (at least four): NO.0001.
QString RunCardNumber(int n, int last);
// The number a card of the run carries, or 0 for data that is no run card.
int RunNumberOf(const QString& data);

struct SavedCards {
    QStringList logged;                     // track-1 data of every saved log line
    QStringList maybeWritten;               // track-1 data of every may-be-written line
    QMap<QString, QStringList> maybeLists;  // the same, by the list's file name
    QStringList faults;                     // lines and files of neither kind, each with its file
};

// Reads every saved log (<date>.txt, <date>-2.txt, ...) and may-be-written
// list (可能已写的卡-<date>.待核对, after its first line, which says what it
// holds) in folder: code page 936, CR LF, one "磁道1卡号:<data>" line per card.
SavedCards ReadSavedCards(const QString& folder);

// Where the operator goes on after a restart: the number after the last card
// in the logs and the lists (1 when they hold none).
int NextRunNumber(const SavedCards& cards);

}  // namespace kx518test
