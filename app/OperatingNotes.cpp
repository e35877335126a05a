#include "app/OperatingNotes.h"

#include <QDir>

namespace kx518 {

namespace {

constexpr char kHomeShown[] = "~/";

}  // namespace

QStringList OperatingNotes(const QString& logFolder) {
    // Logs go straight into the folder: the home folder is called so, any
    // other goes by its path.
    const QString where =
        logFolder == QLatin1String(kHomeShown) ? QStringLiteral("主目录") : logFolder;
    return {
        QStringLiteral("说明："),
        QStringLiteral("1. 读写卡前,请点击【端口打"),
        QStringLiteral("开】按钮."),
        QStringLiteral("2.按写卡按钮一次，写一张卡，"),
        QStringLiteral("如果不刷卡，系统等待20秒自动"),
        QStringLiteral("复位。"),
        QStringLiteral("3.可以设定连续号功能，自动跳"),
        QStringLiteral("到下一张。"),
        QStringLiteral("4.刷卡出错，号码不变，自动复"),
        QStringLiteral("位写卡"),
        QStringLiteral("5.串口设定可按设定按钮来选择"),
        QStringLiteral("不同的串口，从com1-com8,默认"),
        QStringLiteral("com1."),
        QStringLiteral("6.当大于2000个时，系统自动刷"),
        QStringLiteral("新"),
        QStringLiteral("显示卡号的信息。"),
        QStringLiteral("7.手工保存请按保存按钮。"),
        QStringLiteral("8.文件放在") + where + QStringLiteral("下，以时间"),
        QStringLiteral("为文件名."),
    };
}

QString DisplayFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    if (clean == QDir::cleanPath(QDir::homePath())) return QLatin1String(kHomeShown);
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

}  // namespace kx518
