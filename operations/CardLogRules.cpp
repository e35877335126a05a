#include "operations/CardLogRules.h"

#include "device/Cp936.h"

namespace kx518 {

QString LogFileBaseName(const QDateTime& when) {
    const QDate date = when.date();
    const QTime time = when.time();
    return QString::number(date.year()) + QString::number(date.month()) +
           QString::number(date.day()) + QString::number(time.hour()) +
           QString::number(time.minute()) + QString::number(time.second());
}

QString LogFileName(const QDateTime& when, int attempt) {
    const QString suffix = attempt <= 1 ? QString() : QStringLiteral("-%1").arg(attempt);
    return LogFileBaseName(when) + suffix + QStringLiteral(".txt");
}

QString MaybeWrittenFileName(const QDateTime& when, int attempt) {
    const QString suffix = attempt <= 1 ? QString() : QStringLiteral("-%1").arg(attempt);
    return QStringLiteral("可能已写的卡-") + LogFileBaseName(when) + suffix +
           QStringLiteral(".待核对");
}

QStringList MaybeWrittenFileLines(const QStringList& entries) {
    return QStringList{QStringLiteral(
               "【这不是卡号记录】下列卡的数据已发给设备，但设备没有回答，不知道是否已写在卡上。"
               "请按“读卡”逐张检查柜台上的卡：读出下列数据的卡已经写成；读不出的卡没有写成，"
               "请重新写。")} +
           entries;
}

QByteArray MaybeWrittenFileBytes(const QStringList& entries) {
    return EncodeLogLines(MaybeWrittenFileLines(entries));
}

QByteArray EncodeLogLines(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += ToCp936(line);
        bytes += "\r\n";
    }
    return bytes;
}

}  // namespace kx518
