#include "operations/CardLogRules.h"

#include "device/Cp936.h"
#include "operations/CardTexts.h"

namespace kx518 {

QString LogFileBaseName(const QDateTime& when) {
    const QDate date = when.date();
    const QTime time = when.time();
    // Unpadded parts can coincide: 1 November and 11 January 2025 both start "2025111", so the
    // attempt suffix must separate such names too.
    return QString::number(date.year()) + QString::number(date.month()) +
           QString::number(date.day()) + QString::number(time.hour()) +
           QString::number(time.minute()) + QString::number(time.second());
}

QString LogFileName(const QDateTime& when, int attempt) {
    // Zero and negative attempts also give the plain name.
    const QString suffix = attempt <= 1 ? QString() : QStringLiteral("-%1").arg(attempt);
    return LogFileBaseName(when) + suffix + QStringLiteral(".txt");
}

QString MaybeWrittenFileName(const QDateTime& when, int attempt) {
    const QString suffix = attempt <= 1 ? QString() : QStringLiteral("-%1").arg(attempt);
    return texts::MaybeWrittenFileName(LogFileBaseName(when) + suffix);
}

QStringList MaybeWrittenFileLines(const QStringList& entries) {
    return QStringList{texts::MaybeWrittenHeading()} + entries;
}

QByteArray MaybeWrittenFileBytes(const QStringList& entries) {
    return EncodeLogLines(MaybeWrittenFileLines(entries));
}

QByteArray EncodeLogLines(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += ToCp936(line);
        // An empty entry still adds these two bytes.
        bytes += "\r\n";
    }
    return bytes;
}

}  // namespace kx518
