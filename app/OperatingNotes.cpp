#include "app/OperatingNotes.h"

#include <QCoreApplication>
#include <QDir>

namespace kx518 {

namespace {

constexpr char kHomeShown[] = "~/";

// The notes' texts translate in their own context.
struct Notes {
    Q_DECLARE_TR_FUNCTIONS(OperatingNotes)
};

}  // namespace

QStringList OperatingNotes(const QString& logFolder) {
    // Logs go straight into the folder: the home folder is called so, any
    // other goes by its path.
    const QString where = logFolder == QLatin1String(kHomeShown) ? Notes::tr("主目录") : logFolder;
    // Broken where the notes' box breaks them; a translation keeps the
    // count of lines.
    return {
        Notes::tr("说明："),
        Notes::tr("1. 读写卡前,请点击【端口打"),
        Notes::tr("开】按钮."),
        Notes::tr("2.按写卡按钮一次，写一张卡，"),
        Notes::tr("如果不刷卡，系统等待20秒自动"),
        Notes::tr("复位。"),
        Notes::tr("3.可以设定连续号功能，自动跳"),
        Notes::tr("到下一张。"),
        Notes::tr("4.刷卡出错，号码不变，自动复"),
        Notes::tr("位写卡"),
        Notes::tr("5.串口设定可按设定按钮来选择"),
        Notes::tr("不同的串口，从com1-com8,默认"),
        Notes::tr("com1."),
        Notes::tr("6.当大于2000个时，系统自动刷"),
        Notes::tr("新"),
        Notes::tr("显示卡号的信息。"),
        Notes::tr("7.手工保存请按保存按钮。"),
        Notes::tr("8.文件放在%1下，以时间").arg(where),
        Notes::tr("为文件名."),
    };
}

QString DisplayFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    if (clean == QDir::cleanPath(QDir::homePath())) return QLatin1String(kHomeShown);
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

}  // namespace kx518
