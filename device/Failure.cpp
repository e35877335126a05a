/*
 * Turns a failure into text for two readers: Line() and About() keep the English action and the
 * reason as stored, while OperatorLine() and OperatorAbout() look both up in tables and translate
 * them. A reason is matched first against the system's texts for the common errno values, then
 * against the program's own phrases, and passes through unchanged when neither knows it. The
 * tables hold only marked source text; translation happens at each call, so the words follow the
 * translator installed at that moment.
 */
#include "device/Failure.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace kx518 {

namespace {

// The reasons an operator meets at the counter: a full or read-only disk,
// a file they may not touch or that is gone, a disk error, a folder or a
// device where a file should be, a file too large, something busy.
struct CommonReason {
    int errorNumber;
    // Source text and lookup key for the translation, not yet translated; it must go through
    // translate() with the same "Failure" context that marks it.
    const char* words;
};
constexpr CommonReason kCommonReasons[] = {
    {ENOSPC, QT_TRANSLATE_NOOP("Failure", "磁盘已满")},
    {EDQUOT, QT_TRANSLATE_NOOP("Failure", "超出磁盘配额")},
    {EROFS, QT_TRANSLATE_NOOP("Failure", "磁盘只读")},
    {EACCES, QT_TRANSLATE_NOOP("Failure", "没有权限")},
    {EPERM, QT_TRANSLATE_NOOP("Failure", "不允许(文件可能被锁定)")},
    {ENOENT, QT_TRANSLATE_NOOP("Failure", "文件或文件夹不存在")},
    {ENOTDIR, QT_TRANSLATE_NOOP("Failure", "路径中有一项不是文件夹")},
    {EIO, QT_TRANSLATE_NOOP("Failure", "磁盘读写出错")},
    {EISDIR, QT_TRANSLATE_NOOP("Failure", "这是文件夹,不是文件")},
    {ENXIO, QT_TRANSLATE_NOOP("Failure", "设备不存在")},
    {ENODEV, QT_TRANSLATE_NOOP("Failure", "设备不存在")},
    {EFBIG, QT_TRANSLATE_NOOP("Failure", "文件太大")},
    {EBUSY, QT_TRANSLATE_NOOP("Failure", "设备或文件正忙")},
    {ETXTBSY, QT_TRANSLATE_NOOP("Failure", "文件正被使用")},
    {EEXIST, QT_TRANSLATE_NOOP("Failure", "文件已存在")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("Failure", "文件名太长")},
    {EMFILE, QT_TRANSLATE_NOOP("Failure", "打开的文件太多")},
    {ENFILE, QT_TRANSLATE_NOOP("Failure", "打开的文件太多")},
};

// What the program's own lower layers give as a reason where the system
// gives none.
QString OwnReason(const QString& reason) {
    // The keys are matched whole and case-sensitively. Rewording a reason where it is raised
    // without changing it here makes the lookup miss, and the operator then reads the English
    // phrase.
    static const struct {
        const char* reason;
        const char* words;
    } kOwnReasons[] = {
        {"not a regular file", QT_TRANSLATE_NOOP("Failure", "不是普通文件(是管道或设备)")},
        {"the device hung up", QT_TRANSLATE_NOOP("Failure", "设备已断开")},
        {"no such port", QT_TRANSLATE_NOOP("Failure", "没有这个串口")},
        {"not a port name", QT_TRANSLATE_NOOP("Failure", "不是串口名")},
        {"port not open", QT_TRANSLATE_NOOP("Failure", "串口没有打开")},
        {"output buffer full", QT_TRANSLATE_NOOP("Failure", "发送缓冲区已满")},
        {"no file is open", QT_TRANSLATE_NOOP("Failure", "没有打开文件")},
        {"the file is gone", QT_TRANSLATE_NOOP("Failure", "文件已被删除")},
        {"the file was replaced", QT_TRANSLATE_NOOP("Failure", "文件已被替换")},
        {"the file shrank", QT_TRANSLATE_NOOP("Failure", "文件变短了")},
        {"the file was modified", QT_TRANSLATE_NOOP("Failure", "文件已被修改")},
        {"cannot create the lock file", QT_TRANSLATE_NOOP("Failure", "无法创建锁文件")},
    };
    for (const auto& own : kOwnReasons) {
        if (reason == QLatin1String(own.reason))
            return QCoreApplication::translate("Failure", own.words);
    }
    // The wrapped reason is translated on its own: "cannot check the file: the file is gone"
    // captures "the file is gone", which comes back through OperatorReason() as "文件已被删除" and lands
    // behind the prefix. The recursion ends because each capture is shorter than the text it came
    // from.
    static const QRegularExpression unchecked(QStringLiteral("^cannot check the file: (.*)$"));
    if (const QRegularExpressionMatch match = unchecked.match(reason); match.hasMatch())
        return QCoreApplication::translate("Failure", "无法检查文件: %1")
            .arg(OperatorReason(match.captured(1)));
    // The settings file's bound.
    static const QRegularExpression tooLarge(
        QStringLiteral("^larger than (\\d+) bytes, no settings file$"));
    // The size stays text from capture to message, so a number of any length passes through
    // without overflow.
    if (const QRegularExpressionMatch match = tooLarge.match(reason); match.hasMatch())
        return QCoreApplication::translate("Failure", "文件太大(超过%1字节),不是设置文件")
            .arg(match.captured(1));
    // Empty stands for "not one of ours"; OperatorReason() tests for it and falls back to the
    // reason as given.
    return {};
}

// The operator's word for what was tried ("open", "write to"): Line()'s
// actions.
QString OperatorAction(const QString& action) {
    static const struct {
        const char* action;
        const char* words;
    } kActions[] = {
        {"open", QT_TRANSLATE_NOOP("Failure", "打开")},
        {"read", QT_TRANSLATE_NOOP("Failure", "读取")},
        {"write", QT_TRANSLATE_NOOP("Failure", "写入")},
        {"write to", QT_TRANSLATE_NOOP("Failure", "写入")},
        {"append to", QT_TRANSLATE_NOOP("Failure", "写入")},
        {"create", QT_TRANSLATE_NOOP("Failure", "创建")},
        {"remove", QT_TRANSLATE_NOOP("Failure", "删除")},
        {"replace", QT_TRANSLATE_NOOP("Failure", "替换")},
        {"sync", QT_TRANSLATE_NOOP("Failure", "存盘")},
        {"sync the folder of", QT_TRANSLATE_NOOP("Failure", "存盘")},
        {"use", QT_TRANSLATE_NOOP("Failure", "使用")},
        {"put aside", QT_TRANSLATE_NOOP("Failure", "另存")},
        {"cut the torn record off", QT_TRANSLATE_NOOP("Failure", "截去不完整的记录")},
        {"decode", QT_TRANSLATE_NOOP("Failure", "解码")},
        {"configure", QT_TRANSLATE_NOOP("Failure", "设置")},
        {"load", QT_TRANSLATE_NOOP("Failure", "读取")},
        {"reset the device on", QT_TRANSLATE_NOOP("Failure", "复位设备")},
        {"handle the reply on", QT_TRANSLATE_NOOP("Failure", "处理设备的回答")},
    };
    for (const auto& known : kActions) {
        if (action == QLatin1String(known.action))
            return QCoreApplication::translate("Failure", known.words);
    }
    // An action without an entry still appears in the operator's line, in its original wording.
    return action;
}

}  // namespace

QString Failure::Line() const {
    // One arg() call with three strings fills all places in a single pass, so a path that itself
    // contains "%3" is kept literally. Chained calls would replace inside the path.
    return QStringLiteral("cannot %1 %2: %3").arg(action, object, reason);
}

QString Failure::About(const QString& about) const {
    return about == object ? reason : Line();
}

QString SystemReason(int savedErrno) {
    // strerror() answers in the locale's language and encoding, hence the local 8-bit decoding.
    // The QString is a copy, so a later strerror() call cannot change it.
    return QString::fromLocal8Bit(std::strerror(savedErrno));
}

Failure SystemFailure(const QString& action, const QString& object, int savedErrno) {
    return Failure{action, object, SystemReason(savedErrno)};
}

QString OperatorReason(int savedErrno) {
    for (const CommonReason& common : kCommonReasons) {
        if (common.errorNumber == savedErrno)
            return QCoreApplication::translate("Failure", common.words);
    }
    return SystemReason(savedErrno);
}

QString OperatorReason(const QString& reason) {
    // Qt's words for a file's or a port's error are the system's for its
    // errno, so both are known by them.
    for (const CommonReason& common : kCommonReasons) {
        // Compares texts, not numbers, so the reason must have been worded under the same locale
        // as now: "No space left on device" finds ENOSPC only while strerror() says exactly that.
        if (reason == SystemReason(common.errorNumber))
            return QCoreApplication::translate("Failure", common.words);
    }
    if (const QString own = OwnReason(reason); !own.isEmpty()) return own;
    return reason;
}

QString OperatorLine(const Failure& failure) {
    return QCoreApplication::translate("Failure", "无法%1 %2: %3")
        .arg(OperatorAction(failure.action), failure.object, OperatorReason(failure.reason));
}

QString OperatorAbout(const Failure& failure, const QString& about) {
    // The comparison is literal: a failure on "/dev/ttyUSB0" asked about as "COM3" gives the whole
    // line, even if both mean the same port.
    return about == failure.object ? OperatorReason(failure.reason) : OperatorLine(failure);
}

// what() carries the English line as UTF-8. The base class is built before m_failure, so Line()
// reads the failure before it is moved from.
FailureError::FailureError(Failure failure)
    : std::runtime_error(failure.Line().toStdString()), m_failure(std::move(failure)) {}

}  // namespace kx518
