/*
 * Reads the card files in a log folder back into lists of card data and works out from them the
 * number the run goes on with. A file or line that cannot be used goes into the faults while
 * reading carries on, so the next number rests on whatever could be read. Card numbers are built
 * and parsed with one shared prefix.
 */
#include "soak/KillRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "device/Cp936.h"
#include "operations/CardLogRules.h"

namespace kx518test {

namespace {

const QString kPrefix = QStringLiteral("NO.");
const QString kTrack1 = QStringLiteral("磁道1卡号:");

// The card data of each line of a card list, or a fault per line that is
// not one; heading, when given, must be the first line.
void ReadCardLines(const QString& path, QStringList* cards, QStringList* faults,
                   const QString& heading = {}) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *faults << QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (!bytes.isEmpty() && !bytes.endsWith("\r\n"))
        *faults << QStringLiteral("%1: the last line does not end in CR LF").arg(path);
    // An empty file still splits into one empty piece, so there is always a last piece to remove.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();  // after the last line end, or the cut line reported above
    if (!heading.isEmpty()) {
        if (lines.isEmpty() || kx518::FromCp936(lines.constFirst().chopped(1)) != heading)
            *faults << QStringLiteral("%1: the first line does not say what it holds").arg(path);
        else
            lines.removeFirst();
    }
    for (const QByteArray& line : lines) {
        const QString text = kx518::FromCp936(line.endsWith('\r') ? line.chopped(1) : line);
        if (!line.endsWith('\r') || !text.startsWith(kTrack1)) {
            *faults << QStringLiteral("%1: not a card line: %2").arg(path, text);
            continue;
        }
        *cards << text.mid(kTrack1.size());
    }
}

}  // namespace

QString RunCardNumber(int n, int last) {
    // The width is only a minimum: with last 9999, card 7 is NO.0007 and card 10000 is still
    // written whole, as NO.10000.
    const int digits = std::max(4, int(QString::number(last).size()));
    return kPrefix + QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0'));
}

int RunNumberOf(const QString& data) {
    if (!data.startsWith(kPrefix)) return 0;
    bool ok = false;
    const int number = data.mid(kPrefix.size()).toInt(&ok);
    // Zero and unreadable numbers both give 0, which can never raise the maximum in NextRunNumber.
    return ok && number > 0 ? number : 0;
}

SavedCards ReadSavedCards(const QString& folder) {
    static const QRegularExpression savedLog(QStringLiteral("^\\d+(-\\d+)?\\.txt$"));
    static const QRegularExpression maybeList(
        QStringLiteral("^可能已写的卡-\\d+(-\\d+)?(-\\d+)?\\.待核对$"));
    const QString heading = kx518::MaybeWrittenFileLines({}).constFirst();
    SavedCards cards;
    // These globs are wider than the two patterns above, so a file with a nearly right name is
    // reported as a fault instead of being passed over.
    QStringList names = QDir(folder).entryList(
        {QStringLiteral("*.txt"), QStringLiteral("可能已写的卡-*")}, QDir::Files);
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        if (savedLog.match(name).hasMatch()) {
            ReadCardLines(path, &cards.logged, &cards.faults);
        } else if (maybeList.match(name).hasMatch()) {
            // Makes the entry even when the list turns out to hold no cards.
            QStringList& list = cards.maybeLists[name];
            ReadCardLines(path, &list, &cards.faults, heading);
            cards.maybeWritten << list;
        } else {
            cards.faults
                << QStringLiteral("%1: neither a saved log nor a may-be-written list").arg(path);
        }
    }
    return cards;
}

int NextRunNumber(const SavedCards& cards) {
    int last = 0;
    for (const QStringList* list : {&cards.logged, &cards.maybeWritten}) {
        for (const QString& data : *list) last = std::max(last, RunNumberOf(data));
    }
    // Goes by the highest number, not the count: cards 1, 2 and 5 give 6, and gaps are not
    // refilled.
    return last + 1;
}

}  // namespace kx518test
