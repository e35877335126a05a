// Every failure the window can show, as the operator reads it: the boxes and
// the status lines of the texts' catalogue, with each common reason the
// system gives, read in the Chinese window for English sentences and in the
// English window for Chinese, paths aside. Standard error keeps the system's
// own words.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <cerrno>

#include "app/Application.h"
#include "app/Translation.h"
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "device/Failure.h"
#include "device/PortOpenFailure.h"
#include "device/Report.h"
#include "operations/CardTexts.h"
#include "settings/widgets/ErrorBox.h"
#include "support/WindowFixture.h"

namespace {

using kx518::Failure;
namespace texts = kx518::texts;

// The reasons an operator meets, as the system words them, and the
// program's own where the system gives none.
QStringList CommonReasons() {
    QStringList reasons;
    for (const int e : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM, ENOENT, ENOTDIR, EIO, EISDIR, ENXIO,
                        ENODEV, EFBIG, EBUSY, ETXTBSY, EEXIST, ENAMETOOLONG, EMFILE})
        reasons << kx518::SystemReason(e);
    reasons << QStringLiteral("not a regular file") << QStringLiteral("the device hung up")
            << QStringLiteral("larger than 1048576 bytes, no settings file")
            << QStringLiteral("cannot create the lock file") << QStringLiteral("no such port")
            << QStringLiteral("not a port name") << QStringLiteral("port not open")
            << QStringLiteral("output buffer full") << QStringLiteral("the file is gone")
            << QStringLiteral("the file was replaced") << QStringLiteral("the file shrank")
            << QStringLiteral("the file was modified") << QStringLiteral("no file is open")
            << QStringLiteral("cannot check the file: ") + kx518::SystemReason(EIO)
            << texts::LedgerNotItself(true) << texts::LedgerNotItself(false)
            << texts::NotARegularFile();
    return reasons;
}

// What the program tries when something fails (Failure::action).
const char* const kActions[] = {"open",
                                "read",
                                "write",
                                "write to",
                                "append to",
                                "create",
                                "remove",
                                "replace",
                                "sync",
                                "sync the folder of",
                                "use",
                                "put aside",
                                "cut the torn record off",
                                "configure",
                                "load",
                                "reset the device on",
                                "handle the reply on",
                                "decode"};

const QString kPath = QStringLiteral("/home/operator/counter-logs/kx518-cards.ledger");
const QString kOther = QStringLiteral("/home/operator/.config/kx518-card-utility/DuvivOzu.ini");
const QString kMaybe =
    QStringLiteral("/home/operator/counter-logs/可能已写的卡-20261218115310.待核对");
const QString kFolder = QStringLiteral("/home/operator/counter-logs");

struct Message {
    QString text;
    bool box;  // a box, else the status line
};

// Every failure text of the catalogue with reason, and the texts the
// window shows around the ledger, the saved logs and the port.
QList<Message> Catalogue(const QString& reason, const char* action) {
    const Failure failure{QString::fromLatin1(action), kPath, reason};
    const Failure elsewhere{QString::fromLatin1(action), kOther, reason};
    kx518::PortOpenFailure port{
        kx518::OpenProblem::Other, QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0"),
        Failure{QString::fromLatin1(action), QStringLiteral("/dev/ttyUSB0"), reason}};
    return {
        {texts::CannotCreateFile(kPath, reason), true},
        {texts::CannotReadFile(kPath, reason), true},
        {texts::CannotWriteFile(kPath, kx518::OperatorAbout(failure, kPath)), true},
        {texts::CannotWriteFile(kPath, kx518::OperatorAbout(elsewhere, kPath)), true},
        {texts::LedgerFailed(kPath, reason), true},
        {texts::LedgerUnlockable(kPath, reason), true},
        {kx518::OperatorLine(failure), true},
        {texts::SettingsUnreadable(reason), true},
        {texts::SettingsFileUnreadable(kOther, reason), true},
        {texts::SettingsFileUnreadable(kOther, reason), false},
        {texts::LedgerSetAside(kPath, reason, kOther), true},
        {texts::OtherLedgerLeft(kPath, reason), false},
        {texts::PortProblem(port), false},
        {texts::ReplyPathFailed(failure), false},
        {texts::FileProblem(failure), false},
        {texts::JournalNotRecovered(3, reason, kPath), false},
        {texts::MaybeWrittenNotSaved(2, reason, kPath), false},
        {texts::CheckNotRecorded(reason), true},  // the check's dialog wraps it as a box does
    };
}

// The texts that carry no system reason: the refusals, the notices of the
// card records and of the port.
QList<Message> FixedTexts() {
    QList<Message> messages{
        {texts::LedgerInUse(kPath, 4242, QStringLiteral("counter-pc")), true},
        {texts::LedgerSetAside(kPath, QStringLiteral("not a card ledger"), kOther), true},
        {texts::LedgerSetAside(
             kPath, QStringLiteral("a record at byte 96 has an impossible length"), kOther),
         true},
        {texts::LedgerSetAside(kPath, QStringLiteral("the record at byte 96 fails its check"),
                               kOther),
         true},
        {texts::LedgerSetAside(kPath, QStringLiteral("70000000 bytes, more than any run makes"),
                               kOther),
         true},
        {texts::MaybeWritten(1, QStringLiteral("磁道1卡号:NO.0007"), kMaybe), true},
        {texts::MaybeWritten(2, QStringLiteral("磁道1卡号:NO.0007\n磁道2卡号:7788"), kMaybe), true},
        {texts::LedgerTornCut(kPath, 14), false},
        {texts::RecoveredWritten(3, QDateTime(QDate(2026, 12, 18), QTime(11, 53, 10)), kPath),
         false},
        {texts::JournalRecovered(4, kPath), false},
        {texts::CheckSaved(kPath), false},
        {texts::SettingsMoved(kOther), false},
        {texts::LedgerElsewhere(kPath, kFolder), false},
        {texts::JournalDamaged(kPath, 1, kOther), false},
        {texts::JournalDamaged(kPath, 3, kOther), false},
        {texts::JournalTooLarge(kPath, kOther), false},
        {texts::FileDone(2), false},
        {texts::ReadShown(), false},
        {texts::RunDoneStatus(), false},
        {texts::FileChanged(kPath), true},
        {texts::ControlByte(kPath, 3), true},
        {texts::UnpairedLine(kPath, 4), true},
        {texts::PortMissingOrBusy(), true},
        {texts::FileError(), true},
        {texts::NoRunCount(), true},
        {texts::PortNotOpen(), true},
        {texts::NoData(), true},
        {texts::NoStep(), true},
        {texts::NoTrailingNumber(), true},
        {texts::TooLong(), true},
        {texts::Unencodable(1, QStringLiteral("~")), true},
        {texts::TypedControlByte(2), true},
        {texts::NoFileChosen(), true},
        {texts::EmptyRecord(), true},
        {texts::EmptyFile(), true},
        {texts::StartRecordRange(1, 12), true},
        {texts::NothingFromLine(7), true},
        {texts::WrittenLate(), false},
        {texts::AutoSaveFailed() + kPath + QStringLiteral(": ") + kx518::OperatorReason(ENOSPC),
         false},
    };
    for (const kx518::OpenProblem problem :
         {kx518::OpenProblem::NotAPortName, kx518::OpenProblem::Missing, kx518::OpenProblem::Busy,
          kx518::OpenProblem::NoPermission}) {
        messages.append({texts::PortProblem({problem, QStringLiteral("COM3"),
                                             QStringLiteral("/dev/ttyUSB0"), Failure{}}),
                         false});
    }
    return messages;
}

const QStringList kPaths{kPath, kOther, kMaybe, kFolder, QStringLiteral("/dev/ttyUSB0")};

// The text without its paths, the card log's prefixes and the one command
// the operator is given to type.
QString WithoutPaths(QString text) {
    for (const QString& path : kPaths) text.remove(path);
    text.remove(QRegularExpression(QStringLiteral("磁道[12]卡号:")));
    text.remove(QStringLiteral("sudo adduser $USER dialout"));
    return text;
}

// Two English words in a row, one of them longer than a letter ("Is a
// directory"): a sentence, or the start of one.
bool HasEnglish(const QString& text) {
    static const QRegularExpression words(
        QStringLiteral("[A-Za-z]{2,}[ ,']+[A-Za-z]|[A-Za-z][ ,']+[A-Za-z]{2,}"));
    return words.match(WithoutPaths(text)).hasMatch();
}

bool HasChinese(const QString& text) {
    const QString rest = WithoutPaths(text);
    return std::any_of(rest.cbegin(), rest.cend(), [](QChar ch) {
        const ushort u = ch.unicode();
        return (u >= 0x3000 && u <= 0x303F) || (u >= 0x4E00 && u <= 0x9FFF) ||
               (u >= 0xFF00 && u <= 0xFFEF);
    });
}

class OperatorWords : public kx518test::WindowFixture {
  protected:
    // Shows every message once through the window, a box or the status
    // line as the program does, and gives back what the operator read.
    QStringList showAll(const QList<Message>& messages) {
        QStringList read;
        boxes->setWhileOpen([&read](QMessageBox* box) { read << box->text(); });
        for (const Message& message : messages) {
            if (message.box) {
                kx518::ShowErrorBox(message.text);
            } else {
                ::testing::internal::CaptureStderr();
                kx518::Report(Failure{QStringLiteral("write"), kPath, kx518::SystemReason(ENOSPC)},
                              message.text);
                const std::string err = ::testing::internal::GetCapturedStderr();
                // Standard error keeps the system's words.
                EXPECT_NE(err.find(kx518::SystemReason(ENOSPC).toStdString()), std::string::npos);
                read << form->MainStatusBar->PanelText(2);
                const QLabel* panel = form->MainStatusBar->Panel(2);
                // A shortened line keeps its words: only its paths give up
                // letters.
                QString pattern;
                for (const QString& path : kPaths)
                    pattern += (pattern.isEmpty() ? QString() : QStringLiteral("|")) +
                               QRegularExpression::escape(path);
                for (const QString& piece : message.text.split(QRegularExpression(pattern)))
                    EXPECT_TRUE(panel->text().contains(piece))
                        << piece.toStdString() << " in " << panel->text().toStdString();
            }
        }
        boxes->setWhileOpen({});
        return read;
    }

    // What the box says of errors that escape a handler: a failure, and an
    // error of the program's own (a timer the system refused), whose text
    // standard error gets.
    QStringList escapedErrors() {
        const std::string own =
            "cannot create a timer: " + kx518::SystemReason(EMFILE).toStdString();
        ::testing::internal::CaptureStderr();
        kx518::DeliverGuarded([]() -> bool {
            throw kx518::FailureError(
                Failure{QStringLiteral("open"), kPath, kx518::SystemReason(EACCES)});
        });
        kx518::DeliverGuarded([&own]() -> bool { throw std::runtime_error(own); });
        kx518::DeliverGuarded([]() -> bool { throw 42; });
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(own), std::string::npos) << err;
        EXPECT_EQ(boxes->texts().size(), 3);
        return boxes->texts();
    }
};

TEST_F(OperatorWords, ChineseWindowShowsNoEnglishSentence) {
    form->show();
    QList<Message> messages = FixedTexts();
    const QStringList reasons = CommonReasons();
    for (int r = 0; r < reasons.size(); ++r) {
        for (const char* action : kActions) {
            for (const Message& message : Catalogue(reasons.at(r), action)) {
                SCOPED_TRACE(message.text.toStdString());
                EXPECT_FALSE(HasEnglish(message.text));
            }
        }
        // Each text through the window once, with a reason in turn.
        if (r < 3) messages << Catalogue(reasons.at(r), kActions[r]);
    }
    const int boxCount = static_cast<int>(
        std::count_if(messages.cbegin(), messages.cend(), [](const Message& m) { return m.box; }));
    const QStringList read = showAll(messages);
    EXPECT_EQ(boxes->texts().size(), boxCount);
    for (const QString& text : read) EXPECT_FALSE(HasEnglish(text)) << text.toStdString();
}

TEST_F(OperatorWords, ErrorsEscapingAHandlerAreSaidInChinese) {
    for (const QString& text : escapedErrors())
        EXPECT_FALSE(HasEnglish(text)) << text.toStdString();
}

class EnglishOperatorWords : public OperatorWords {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kx518::InstallLanguage(QStringLiteral("en")));
        OperatorWords::SetUp();
    }
    void TearDown() override {
        OperatorWords::TearDown();
        kx518::InstallLanguage(QStringLiteral("zh"));
    }
};

TEST_F(EnglishOperatorWords, EnglishWindowShowsNoChinese) {
    form->show();
    QList<Message> messages = FixedTexts();
    const QStringList reasons = CommonReasons();
    for (int r = 0; r < reasons.size(); ++r) {
        for (const char* action : kActions) {
            for (const Message& message : Catalogue(reasons.at(r), action)) {
                SCOPED_TRACE(message.text.toStdString());
                EXPECT_FALSE(HasChinese(message.text));
            }
        }
        if (r < 3) messages << Catalogue(reasons.at(r), kActions[r]);
    }
    for (const QString& text : showAll(messages))
        EXPECT_FALSE(HasChinese(text)) << text.toStdString();
    // The common reasons in the operator's words, not only the system's.
    EXPECT_EQ(kx518::OperatorReason(ENOSPC), QStringLiteral("The disk is full"));
}

TEST_F(EnglishOperatorWords, ErrorsEscapingAHandlerAreSaidInEnglish) {
    for (const QString& text : escapedErrors())
        EXPECT_FALSE(HasChinese(text)) << text.toStdString();
}

// A long status line gives up letters of its paths' folders, never its
// words or the file's name.
TEST(ShortenPaths, KeepsTheWordsAndTheFileName) {
    const auto width = [](const QString& text) { return static_cast<int>(text.size()); };
    const QString folder = QStringLiteral("/home/operator/a very long folder name/logs/");
    struct Row {
        const char* name;
        QString text;
        int room;
        QString shown;
    };
    const Row rows[] = {
        {"fits", QStringLiteral("已恢复 ") + folder + QStringLiteral("1.txt"), 80,
         QStringLiteral("已恢复 ") + folder + QStringLiteral("1.txt")},
        {"path at the end",
         QStringLiteral("Recovered 2 entries left unsaved last time into ") + folder +
             QStringLiteral("20261218115310.txt"),
         80,
         QStringLiteral(
             "Recovered 2 entries left unsaved last time into /home/o…/logs/20261218115310.txt")},
        {"path before words, a reason with a slash",
         QStringLiteral("cannot read ") + folder + QStringLiteral("x.txt: Input/output error"), 40,
         QStringLiteral("cannot read /…/x.txt: Input/output error")},
        {"two paths keep both names",
         QStringLiteral("卡号账本") + folder +
             QStringLiteral("k.ledger已损坏(坏)。原文件已另存为") + folder +
             QStringLiteral("k.damaged。"),
         50, QStringLiteral("卡号账本/ho…gs/k.ledger已损坏(坏)。原文件已另存为/ho…gs/k.damaged。")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kx518::ShortenPaths(row.text, row.room, width), row.shown);
    }
}

}  // namespace
