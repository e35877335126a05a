#pragma once
// What the card operations and the port say to the operator, each text
// once. The code and the tests take them from here, so a wording exists in
// one place. Texts the operator knows from the device's manual stay as they
// always read. Chinese is the language they are written in; the translation
// (context "CardTexts") gives them in the operator's language, except what
// the card log keeps (LogEntry).

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include "device/Failure.h"
#include "device/PortOpenFailure.h"

namespace kx518::texts {

// --- Presses ---
// A failure inside the handling of a reply (a write the port refused while
// re-arming), for the status bar: no box interrupts the reply path.
inline QString ReplyPathFailed(const Failure& failure) {
    return QCoreApplication::translate("CardTexts", "串口出错: %1").arg(OperatorLine(failure));
}
inline QString PortNotOpen() {
    return QCoreApplication::translate("CardTexts", "请先选择端口打开......");
}

// --- Reading ---
inline QString SwipeToRead() {
    return QCoreApplication::translate("CardTexts", "提示信息：请刷卡！");
}
inline QString ReadFailed() {
    return QCoreApplication::translate("CardTexts", "读卡提示信息：读卡错误，请重新刷卡");
}
inline QString ReadDone() {
    return QCoreApplication::translate("CardTexts", "读卡成功,请刷下一张卡");
}
inline QString ReadShown() {
    return QCoreApplication::translate("CardTexts", "读卡成功,数据显示在对应磁道数据内容内");
}

// --- Writing ---
inline QString SwipeToWrite() {
    return QCoreApplication::translate("CardTexts", "写卡提示：请在写卡灯亮后刷卡");
}
inline QString Written() {
    return QCoreApplication::translate("CardTexts", "写卡提示信息：写卡成功，请新写下一张卡");
}
inline QString WrittenLate() {
    return QCoreApplication::translate("CardTexts", "写卡提示：超时后写卡成功，已记入卡号记录");
}
inline QString WriteFailed() {
    return QCoreApplication::translate("CardTexts", "写卡提示信息:写卡错误，请重新刷卡！");
}
// cards as the operator typed the run count ("002"), or a file's count.
inline QString RunDone(const QString& cards) {
    return QCoreApplication::translate("CardTexts", "写卡提示信息:%1次写成功,写卡完毕！")
        .arg(cards);
}
inline QString RunDone(int cards) {
    return RunDone(QString::number(cards));
}
inline QString RunDoneStatus() {
    return QCoreApplication::translate("CardTexts", "写卡成功,显示的数据为下一张卡的数据");
}
// A card's line in the log: shown and saved as it is, in Chinese whatever the
// interface's language, so the saved logs read the same for every operator.
inline QString LogEntry(int track, const QString& data) {
    return QStringLiteral("磁道%1卡号:").arg(track) + data;
}

// --- Refusals ---
inline QString NoData() {
    return QCoreApplication::translate("CardTexts", "请输入写卡内容");
}
inline QString NoStep() {
    return QCoreApplication::translate("CardTexts", "请输入连续写卡内容和增量数值");
}
inline QString NoRunCount() {
    return QCoreApplication::translate("CardTexts", "请输入连续写卡次数");
}
inline QString NoTrailingNumber() {
    return QCoreApplication::translate("CardTexts", "字符末尾没有检测到数字，请重新输入");
}
inline QString TooLong() {
    return QCoreApplication::translate("CardTexts", "写卡数据太长,请检查磁道数据内容");
}
inline QString Unencodable(int track, const QString& character) {
    return QCoreApplication::translate("CardTexts",
                                       "磁道%1数据中的字符“%2”无法写入磁卡,请修改写卡内容")
        .arg(track)
        .arg(character);
}
inline QString TypedControlByte(int track) {
    return QCoreApplication::translate("CardTexts",
                                       "磁道%1数据含有控制字符,不能写入磁卡,请修改写卡内容")
        .arg(track);
}

// --- Data files ---
inline QString NoFileChosen() {
    return QCoreApplication::translate("CardTexts", "没有选择文件名,请按浏览按钮选择文件名");
}
inline QString EmptyRecord() {
    return QCoreApplication::translate("CardTexts", "文件中无内容,请重新按浏览按钮选择文件名");
}
inline QString EmptyFile() {
    return QCoreApplication::translate("CardTexts", "文件无内容，请重试!");
}
// The start record field names a line the track's file has no record at or
// after (or no line at all): the lines the field may name.
inline QString StartRecordRange(int track, int lastLine) {
    return QCoreApplication::translate("CardTexts",
                                       "磁道%1的开始记录号须在1到%2之间，请修改后重试!")
        .arg(track)
        .arg(lastLine);
}
inline QString NothingFromLine(int line) {
    return QCoreApplication::translate("CardTexts",
                                       "文件第%1行及以后无内容，请修改开始记录号后重试!")
        .arg(line);
}
inline QString FileError() {
    return QCoreApplication::translate("CardTexts", "文件读写错误，请重试!");
}
// The status bar's line under the box above: the box's words are fixed, so
// this says what failed and why.
inline QString FileProblem(const Failure& failure) {
    return QCoreApplication::translate("CardTexts", "数据文件出错: %1").arg(OperatorLine(failure));
}
inline QString FileChanged(const QString& path) {
    return QCoreApplication::translate("CardTexts",
                                       "数据文件%1在写卡过程中被改动,请重新按浏览按钮选择文件名")
        .arg(path);
}
inline QString ControlByte(const QString& path, int line) {
    return QCoreApplication::translate("CardTexts",
                                       "数据文件%1第%2行含有控制字符,不能写入磁卡,"
                                       "请修改文件后重新按浏览按钮选择文件名")
        .arg(path)
        .arg(line);
}
inline QString UnpairedLine(const QString& path, int line) {
    return QCoreApplication::translate(
               "CardTexts",
               "数据文件%1第%2行是空行,而另一磁道的数据文件这一行有记录,"
               "两个文件的记录按行对应,请修改文件后重新按浏览按钮选择文件名")
        .arg(path)
        .arg(line);
}
inline QString FileDone(int track) {
    return QCoreApplication::translate("CardTexts", "磁道%1读文件写卡成功完成").arg(track);
}

// --- The port ---
inline QString PortMissingOrBusy() {
    return QCoreApplication::translate("CardTexts", "串口不存在或被占用。");
}
inline QString SettingsUnreadable(const QString& reason) {
    return QCoreApplication::translate("CardTexts", "无法读取设置文件：%1")
        .arg(OperatorReason(reason));
}
// A settings file that is there but cannot be read, named with the reason:
// no port opens and no log is saved until it can be.
inline QString SettingsFileUnreadable(const QString& path, const QString& reason) {
    return QCoreApplication::translate("CardTexts", "无法读取设置文件%1：%2，端口不能打开")
        .arg(path, OperatorReason(reason));
}
// The status bar's line for a port that did not open: which of the box's
// words applies, and the fix where there is one.
inline QString PortProblem(const PortOpenFailure& failure) {
    const QString& com = failure.comName;
    const QString& device = failure.devicePath;
    using Problem = kx518::OpenProblem;
    switch (failure.problem) {
        case Problem::NotAPortName:
            return QCoreApplication::translate("CardTexts", "设置的串口名“%1”无效").arg(com);
        case Problem::Missing:
            if (device.isEmpty())
                return QCoreApplication::translate("CardTexts", "%1 没有对应的设备").arg(com);
            return QCoreApplication::translate("CardTexts", "%1 找不到设备 %2，请检查连接")
                .arg(com, device);
        case Problem::Busy:
            return QCoreApplication::translate("CardTexts", "%1 的设备 %2 正被其他程序使用")
                .arg(com, device);
        case Problem::NoPermission:
            // Debian gives serial devices to the dialout group; membership
            // counts from the next login.
            return QCoreApplication::translate(
                       "CardTexts", "%1 无权使用 %2：请 sudo adduser $USER dialout 后重新登录")
                .arg(com, device);
        case Problem::Other:
            break;
    }
    return QCoreApplication::translate("CardTexts", "%1 无法打开：%2")
        .arg(com, OperatorLine(failure.failure));
}

// --- The card log, its journal and the settings file, in the status bar ---
inline QString AutoSaveFailed() {
    return QCoreApplication::translate("CardTexts", "卡号记录自动保存失败: ");
}
inline QString JournalNotRecovered(int entries, const QString& reason, const QString& path) {
    return QCoreApplication::translate(
               "CardTexts", "上次未保存的%n条卡号记录无法保存(%1),仍保留在%2", nullptr, entries)
        .arg(OperatorReason(reason), path);
}
inline QString JournalRecovered(int entries, const QString& savedTo) {
    return QCoreApplication::translate("CardTexts", "已恢复上次未保存的%n条卡号记录,保存在%1",
                                       nullptr, entries)
        .arg(savedTo);
}

// --- The card ledger ---
// A record that cannot be written or synced: writing stops (a box).
inline QString LedgerFailed(const QString& path, const QString& reason) {
    return QCoreApplication::translate(
               "CardTexts", "卡号账本%1无法写入: %2\n写卡已停止，设备已复位。排除问题后再按写卡。")
        .arg(path, OperatorReason(reason));
}
// A second instance on the same ledger ends (a box and standard error).
inline QString LedgerInUse(const QString& path, qint64 pid, const QString& host) {
    return QCoreApplication::translate("CardTexts",
                                       "卡号账本%1正被另一个程序使用(进程%2, 主机%3)。本程序退出。")
        .arg(path)
        .arg(pid)
        .arg(host);
}
inline QString LedgerUnlockable(const QString& path, const QString& reason) {
    return QCoreApplication::translate("CardTexts", "无法锁定卡号账本%1: %2。本程序退出。")
        .arg(path, OperatorReason(reason));
}
// Why the ledger's checks failed, in the operator's words: the ledger says
// it as standard error hears it.
inline QString LedgerDamage(const QString& why) {
    if (why == QLatin1String("not a card ledger"))
        return QCoreApplication::translate("CardTexts", "不是卡号账本文件");
    static const QRegularExpression impossible(
        QStringLiteral("^a record at byte (\\d+) has an impossible length$"));
    if (const QRegularExpressionMatch match = impossible.match(why); match.hasMatch())
        return QCoreApplication::translate("CardTexts", "第%1字节处的记录长度不可能")
            .arg(match.captured(1));
    static const QRegularExpression unchecked(
        QStringLiteral("^the record at byte (\\d+) fails its check$"));
    if (const QRegularExpressionMatch match = unchecked.match(why); match.hasMatch())
        return QCoreApplication::translate("CardTexts", "第%1字节处的记录校验不符")
            .arg(match.captured(1));
    static const QRegularExpression tooLarge(
        QStringLiteral("^(\\d+) bytes, more than any run makes$"));
    if (const QRegularExpressionMatch match = tooLarge.match(why); match.hasMatch())
        return QCoreApplication::translate("CardTexts", "%1字节，比任何一次运行写下的都大")
            .arg(match.captured(1));
    return OperatorReason(why);
}
// A ledger that fails its checks is kept aside, never read as cards (a box).
inline QString LedgerSetAside(const QString& path, const QString& why, const QString& aside) {
    return QCoreApplication::translate(
               "CardTexts", "卡号账本%1已损坏(%2)，其中的记录没有当作卡号恢复。原文件已另存为%3。")
        .arg(path, LedgerDamage(why), aside);
}
// A last record cut short by a kill or a full disk (status bar). No card is
// lost with it: a record never synced let no frame out, so its card was
// never sent, or it was the outcome of a card now listed as may be written.
inline QString LedgerTornCut(const QString& path, qint64 bytes) {
    const int count = static_cast<int>(bytes);
    return QCoreApplication::translate("CardTexts",
                                       "卡号账本%1末条记录只写了一半(%n字节)，已截去，没有丢失卡号",
                                       nullptr, count)
        .arg(path);
}
// Cards sent to the device with no answer from it when the program last
// ran (it was killed, or the card was sent again or ended unanswered): a box
// with a warning icon, which says what to do at the counter.
inline QString MaybeWritten(int cards, const QString& entries, const QString& file) {
    return QCoreApplication::translate(
               "CardTexts",
               "上次运行时，下列%n张卡的数据已发给设备，但设备没有回答，不知道是否已写在卡上:\n"
               "%1\n\n请按“核对”，把柜台上的卡逐张刷过读卡器: 程序会认出已经写成的卡并保存，"
               "没有写成的卡可以重写。\n\n这些卡的数据另存在%2，"
               "这个文件不是已保存的卡号记录。",
               nullptr, cards)
        .arg(entries, file);
}
// The file those cards are listed in, named after base (the time of the
// ledger's last record, as a saved log's name) and opened by a line that
// says what it holds and what to do, both in the operator's language: the
// operator at the counter reads them, and neither a glob of saved logs nor
// a script takes them for one ("*.txt", a name that begins with digits).
// The cards' lines after it are as the log has them.
inline QString MaybeWrittenFileName(const QString& base) {
    return QCoreApplication::translate("CardTexts", "可能已写的卡-%1.待核对").arg(base);
}
inline QString MaybeWrittenHeading() {
    return QCoreApplication::translate(
        "CardTexts",
        "【这不是卡号记录】下列卡的数据已发给设备，但设备没有回答，不知道是否已写在卡上。"
        "请在程序中按“核对”，把柜台上的卡逐张刷过读卡器：读出下列数据的卡已经写成；"
        "读不出的卡没有写成，请重新写。");
}
// The button of that box, and the one beside the log while a card is in
// doubt: both open the check.
inline QString CheckOpen() {
    return QCoreApplication::translate("CardTexts", "核对");
}

// --- The check of the cards in doubt (核对) ---
inline QString CheckTitle() {
    return QCoreApplication::translate("CardTexts", "核对可能已写的卡");
}
inline QString CheckIntro() {
    return QCoreApplication::translate(
        "CardTexts",
        "请把柜台上的卡逐张刷过读卡器。读出下表中某张卡数据的卡已经写成，自动保存到卡号记录；"
        "空白或读不出的卡没有写成: 选中它代表的那张卡，按“没有写成”，再按“重写这张卡”。");
}
// The columns of the list.
inline QString CheckColumnData() {
    return QCoreApplication::translate("CardTexts", "卡的数据");
}
inline QString CheckColumnState() {
    return QCoreApplication::translate("CardTexts", "核对结果");
}
inline QString CheckStateOpen() {
    return QCoreApplication::translate("CardTexts", "待核对");
}
inline QString CheckStateWritten() {
    return QCoreApplication::translate("CardTexts", "已写成，已保存");
}
inline QString CheckStateNotWritten() {
    return QCoreApplication::translate("CardTexts", "没有写成");
}
inline QString CheckMarkButton() {
    return QCoreApplication::translate("CardTexts", "没有写成");
}
inline QString CheckWriteButton() {
    return QCoreApplication::translate("CardTexts", "重写这张卡");
}
inline QString CheckReadButton() {
    return QCoreApplication::translate("CardTexts", "继续读卡");
}
inline QString CheckCloseButton() {
    return QCoreApplication::translate("CardTexts", "关闭");
}
// What the dialog says, by what happened last. card: the listed card's
// place in the list, from 1.
inline QString CheckSwipe() {
    return QCoreApplication::translate("CardTexts", "请刷卡");
}
// After a card that settled nothing, while the read is armed.
inline QString CheckMarkOrSwipe() {
    return QCoreApplication::translate("CardTexts", "选中它代表的卡，按“没有写成”；或刷下一张卡");
}
inline QString CheckNotArmed() {
    return QCoreApplication::translate("CardTexts", "读卡已停止: 按“继续读卡”再刷卡");
}
inline QString CheckFoundWritten(int card) {
    return QCoreApplication::translate("CardTexts", "第%1张卡已经写成，已保存").arg(card);
}
inline QString CheckReadTwice(int card) {
    return QCoreApplication::translate("CardTexts", "这张卡刚才已核对过(第%1张)，不再计入")
        .arg(card);
}
// A card an earlier check of this run found written.
inline QString CheckReadBefore() {
    return QCoreApplication::translate("CardTexts", "这张卡已核对过，已保存，不再计入");
}
inline QString CheckBlank() {
    return QCoreApplication::translate("CardTexts", "空白卡: 没有写成");
}
inline QString CheckUnreadable() {
    return QCoreApplication::translate("CardTexts",
                                       "读不出这张卡: 请再刷一次；仍读不出就是没有写成");
}
inline QString CheckNoMatch() {
    return QCoreApplication::translate("CardTexts", "这张卡的数据不是下表中任何一张卡的");
}
inline QString CheckAllSettled() {
    return QCoreApplication::translate("CardTexts", "全部核对完毕");
}
inline QString CheckNotRecorded(const QString& reason) {
    return QCoreApplication::translate("CardTexts", "核对结果无法记入卡号账本(%1)，这张卡仍待核对")
        .arg(OperatorReason(reason));
}
// The write hint once the memos hold a card found not written.
inline QString CheckWriteReady() {
    return QCoreApplication::translate("CardTexts", "写卡提示：重写的卡已填入，请按“写卡”");
}
// The status bar once a card found written is saved.
inline QString CheckSaved(const QString& file) {
    return QCoreApplication::translate("CardTexts", "核对: 已写成的卡已保存到%1").arg(file);
}
inline QString MaybeWrittenNotSaved(int cards, const QString& reason, const QString& path) {
    return QCoreApplication::translate("CardTexts", "%n张可能已写的卡无法另存(%1)，仍在卡号账本%2",
                                       nullptr, cards)
        .arg(OperatorReason(reason), path);
}
// Cards written in an earlier run that no save held, now saved (the status
// bar): when they were written, as the file is named after that time and
// not after the save.
inline QString RecoveredWritten(int cards, const QDateTime& writtenAt, const QString& savedTo) {
    return QCoreApplication::translate("CardTexts", "已保存上次写成未保存的%n张卡(写于%1)到%2",
                                       nullptr, cards)
        .arg(writtenAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), savedTo);
}

// The ledger's usual folder cannot be written at start: where it is this
// time (status bar and standard error).
inline QString LedgerElsewhere(const QString& path, const QString& usualFolder) {
    return QCoreApplication::translate("CardTexts", "卡号账本本次保存在%1(%2无法写入)")
        .arg(path, usualFolder);
}
// Why a record failed when the ledger's file was removed, moved or replaced
// under the running program.
inline QString LedgerNotItself(bool recordedAnew) {
    return recordedAnew ? QCoreApplication::translate(
                              "CardTexts", "文件在使用中被删除或替换，其中的卡号已记入新的卡号账本")
                        : QCoreApplication::translate("CardTexts", "文件在使用中被删除或替换");
}
// A FIFO, a device or the like where a file of the card records should be:
// in the same words as wherever else a file is no plain file.
inline QString NotARegularFile() {
    return OperatorReason(QStringLiteral("not a regular file"));
}
// An earlier version's journal: lines that are no log entry (status bar).
inline QString JournalDamaged(const QString& path, int lines, const QString& aside) {
    return QCoreApplication::translate("CardTexts",
                                       "旧卡号日志%1中有%n行不是卡号记录，没有当作卡号恢复。"
                                       "原文件已另存为%2",
                                       nullptr, lines)
        .arg(path, aside);
}
inline QString JournalTooLarge(const QString& path, const QString& aside) {
    return QCoreApplication::translate(
               "CardTexts", "旧卡号日志%1过大，不可能是卡号日志，没有读取。原文件已另存为%2")
        .arg(path, aside);
}
// A ledger left in the other place (an earlier start's folder) that this
// start cannot take: its cards wait there for a later start.
inline QString OtherLedgerLeft(const QString& path, const QString& reason) {
    return QCoreApplication::translate("CardTexts",
                                       "卡号账本%1暂时无法恢复(%2)，其中的卡号仍保留在该文件")
        .arg(path, OperatorReason(reason));
}

inline QString SettingsMoved(const QString& path) {
    return QCoreApplication::translate("CardTexts", "设置已保存到 %1").arg(path);
}

// --- The application's error box ---
// What a file could not be made to do, with the system's reason in the
// operator's words.
inline QString CannotCreateFile(const QString& path, const QString& reason) {
    return QCoreApplication::translate("CardTexts", "无法创建文件“%1”。%2")
        .arg(path, OperatorReason(reason));
}
inline QString CannotReadFile(const QString& path, const QString& reason) {
    return QCoreApplication::translate("CardTexts", "无法读取文件“%1”。%2")
        .arg(path, OperatorReason(reason));
}
inline QString CannotWriteFile(const QString& path, const QString& reason) {
    return QCoreApplication::translate("CardTexts", "无法写入文件“%1”。%2")
        .arg(path, OperatorReason(reason));
}

}  // namespace kx518::texts
