// The windows at the screen's scale (QT_SCALE_FACTOR; ctest runs this suite
// at 1, 1.5 and 2): every control's text whole, the pictures drawn at the
// screen's resolution.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <cerrno>

#include "app/CheckForm.h"
#include "app/Translation.h"
#include "app/Unit1.h"
#include "device/Failure.h"
#include "operations/CardLedger.h"
#include "operations/CardTexts.h"
#include "settings/PortSettings.h"
#include "settings/Unit2.h"
#include "support/TextFit.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::CutTexts;
using kx518test::WindowFixture;

// KX_SCREENSHOT_DIR=<folder> keeps what the screen shows, to look at.
void keep(QWidget& window, const char* name, double scale) {
    // An unset variable and an empty one both read as an empty string, so a normal run writes no
    // pictures.
    const QString folder = qEnvironmentVariable("KX_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    window.grab().save(QStringLiteral("%1/%2@%3.png").arg(folder, QLatin1String(name)).arg(scale));
}

class WindowScale : public WindowFixture {
  protected:
    // The window started again with a card an earlier run left in doubt: the
    // check button shows beside the log, and the log's label makes room.
    void restartWithACardInDoubt() {
        // The path comes from the window, so it has to be read before the reset below destroys it.
        const QString path = form->LedgerPath();
        form.reset();
        {
            // The braces end the ledger's life before the new window is built, so the test holds
            // no ledger of its own while that window starts.
            kx518::CardLedger ledger(path);
            kx518::LedgerContents found;
            ASSERT_TRUE(ledger.Open(&found).ok());
            std::uint64_t card = 0;
            // One card is recorded as sent and no outcome is ever recorded for it, which is what
            // leaves it in doubt for the next start.
            ASSERT_TRUE(
                ledger.Sent({kx518::texts::LogEntry(1, QStringLiteral("NO.0007"))}, &card).ok());
            ASSERT_TRUE(ledger.Settle().ok());
        }
        form = std::make_unique<TForm1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(boxes->waitForBoxes(1));
        // Guards the set-up itself: without the button, the callers would measure the usual layout
        // and pass without testing the narrower one.
        ASSERT_TRUE(form->CheckButton->isVisible());
    }
    // The check's dialog with cards in each state and what a swipe found.
    static void ExpectTheCheckReadsWhole(TForm1& form, const char* name, double scale) {
        // The dialog lives on the stack with the form as its parent. It goes at the end of this
        // function, before the form, so the parent never deletes it.
        TCheckForm dialog({}, &form);
        kx518::CardCheck check;
        check.active = true;
        // Each card has an entry for both tracks, so the rows are as full as a card can make them:
        // n = 2 gives NO.0002 and the 17 digits 62220202001122332.
        for (int n = 1; n <= 3; ++n)
            check.cards << kx518::CardInDoubt{
                static_cast<std::uint64_t>(n),
                {kx518::texts::LogEntry(1, QStringLiteral("NO.000%1").arg(n)),
                 kx518::texts::LogEntry(2, QStringLiteral("6222020200112233%1").arg(n))}};
        // Three different marks for the three cards, so the wording of each is measured in one
        // pass.
        check.marks = {kx518::CheckMark::FoundWritten, kx518::CheckMark::FoundNotWritten,
                       kx518::CheckMark::Open};
        // The swipe could not be read, so the index -1 points at none of the three cards.
        check.last = kx518::SwipeMatch{kx518::SwipeVerdict::Unreadable, -1};
        check.armed = true;
        check.markable = true;
        // Show takes the state of the check, while show is Qt's own and makes the window visible.
        // The state goes in first, so the dialog is exposed with its texts in place.
        dialog.Show(check);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        keep(dialog, name, scale);
        // Comparing with an empty list, instead of asking whether it is empty, makes a failure
        // print the entries found.
        EXPECT_EQ(CutTexts(dialog), QStringList());
    }
};

// Gives 1.0 when the variable is unset. A value that is not a number converts to 0.0, which the
// ratio check in NoTextIsCut then rejects.
double Scale() {
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
               ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
               : 1.0;
}

TEST_F(WindowScale, NoTextIsCut) {
    const double scale = Scale();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Qt multiplies the screen's own ratio by QT_SCALE_FACTOR, so this holds only where the screen
    // adds no scaling itself. It proves that the factor took effect before anything is measured.
    EXPECT_DOUBLE_EQ(form->devicePixelRatio(), scale);
    keep(*form, "main", scale);
    EXPECT_EQ(CutTexts(*form), QStringList());
    // Pictures drawn for the screen's density, never a small one stretched.
    for (const QLabel* picture : {form->Image1, form->Image2, form->QLM815Image}) {
        SCOPED_TRACE(picture->objectName().toStdString());
        // A denser picture is allowed, a coarser one is not: at 1.5 a ratio of 2 passes and a
        // ratio of 1 fails.
        EXPECT_GE(picture->pixmap().devicePixelRatio(), scale);
    }

    TForm2 dialog(kx518::PortSettings{}, form.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    keep(dialog, "settings", scale);
    EXPECT_EQ(CutTexts(dialog), QStringList());
}

TEST_F(WindowScale, TheCheckReadsWhole) {
    // A failed ASSERT leaves only the helper it stands in. This wrapper ends the test as well,
    // which matters because the helper may stop while form is still null.
    ASSERT_NO_FATAL_FAILURE(restartWithACardInDoubt());
    keep(*form, "main-in-doubt", Scale());
    EXPECT_EQ(CutTexts(*form), QStringList());
    ExpectTheCheckReadsWhole(*form, "check", Scale());
}

// Every hint and status message the card operations give, as the operator
// reads it: hints whole beside their buttons; a status message with a long
// path shows the path shortened, its folders first, every word of what
// happened and why kept, the whole text in the panel's tooltip.
void ExpectEveryMessageReadsWhole(TForm1& form, const char* name, double scale) {
    const QString hints[] = {
        kx518::texts::SwipeToWrite(),
        kx518::texts::Written(),
        kx518::texts::WrittenLate(),
        kx518::texts::WriteFailed(),
        kx518::texts::RunDone(QStringLiteral("002")),
        kx518::texts::SwipeToRead(),
        kx518::texts::ReadFailed(),
        kx518::texts::ReadDone(),
        kx518::texts::CheckWriteReady(),
    };
    // Each hint goes into both labels, so it has to fit in either place, whichever operation gives
    // it.
    for (const QString& hint : hints) {
        SCOPED_TRACE(hint.toStdString());
        form.SetHint(form.st1, hint);
        form.SetHint(form.st2, hint);
        EXPECT_EQ(CutTexts(form), QStringList());
    }
    // Stays in place during the status checks below, while st2 keeps the last hint of the loop.
    form.SetHint(form.st1, kx518::texts::WrittenLate());
    // 99 characters, with spaces in one folder name and a long file name at the end.
    const QString longPath = QStringLiteral("/home/operator/") + QString(12, QLatin1Char('x')) +
                             QStringLiteral("/card logs of the second counter/kx518/2026/") +
                             QStringLiteral("journal-of-written-cards.log");
    // A second, shorter path some lines name beside it.
    const QString usualFolder = QStringLiteral("/home/operator/counter");
    const QString statuses[] = {
        kx518::texts::ReadShown(),
        kx518::texts::RunDoneStatus(),
        kx518::texts::JournalRecovered(12, longPath),
        kx518::texts::AutoSaveFailed() + longPath + QStringLiteral(": ") +
            kx518::OperatorReason(ENOSPC),
        kx518::texts::FileProblem(
            kx518::Failure{QStringLiteral("read"), longPath, kx518::SystemReason(EIO)}),
        kx518::texts::JournalNotRecovered(2, kx518::SystemReason(ENOSPC), longPath),
        kx518::texts::MaybeWrittenNotSaved(1, kx518::SystemReason(EROFS), longPath),
        kx518::texts::RecoveredWritten(3, QDateTime(QDate(2026, 12, 18), QTime(11, 53, 10)),
                                       longPath),
        kx518::texts::LedgerTornCut(longPath, 14),
        kx518::texts::CheckSaved(longPath),
        kx518::texts::SettingsUnreadable(kx518::SystemReason(EACCES)),
        kx518::texts::SettingsFileUnreadable(longPath, kx518::SystemReason(EISDIR)),
        kx518::texts::LedgerElsewhere(longPath, usualFolder),
        kx518::texts::OtherLedgerLeft(longPath, kx518::SystemReason(EACCES)),
        kx518::texts::JournalDamaged(longPath, 3, longPath),
        kx518::texts::JournalTooLarge(longPath, longPath),
        kx518::texts::SettingsMoved(longPath),
        kx518::texts::FileDone(2),
        kx518::texts::ReplyPathFailed(kx518::Failure{
            QStringLiteral("write to"), QStringLiteral("/dev/ttyUSB0"), kx518::SystemReason(EIO)}),
        kx518::texts::PortProblem({kx518::OpenProblem::NoPermission, QStringLiteral("COM3"),
                                   QStringLiteral("/dev/ttyUSB0"), kx518::Failure{}}),
        kx518::texts::PortProblem({kx518::OpenProblem::Busy, QStringLiteral("COM3"),
                                   QStringLiteral("/dev/ttyUSB0"), kx518::Failure{}}),
    };
    // The panel's label may hold a shortened text, while PanelText must still return the status in
    // full.
    for (const QString& status : statuses) {
        SCOPED_TRACE(status.toStdString());
        form.MainStatusBar->SetPanelText(2, status);
        EXPECT_EQ(CutTexts(form), QStringList());
        const QLabel* panel = form.MainStatusBar->Panel(2);
        EXPECT_EQ(form.MainStatusBar->PanelText(2), status);
        // A status that fits is shown unchanged and needs no more checks. For a shortened one, the
        // text is split at both paths and each piece between them must still appear. The paths are
        // escaped so that the dot in ".log" matches only a dot.
        if (panel->text() != status) {
            EXPECT_EQ(panel->toolTip(), status);
            // Its ends stay as they were unless a path is there (whose
            // file's name gives up letters too once its folders have none).
            if (status.indexOf(longPath) < 0 || status.indexOf(longPath) >= 6) {
                // Reached when the path is absent (index -1) or begins at 6 or later, so the first
                // six characters hold none of it. A path at 4 would put two of its letters among
                // them.
                EXPECT_TRUE(panel->text().startsWith(status.left(6)));
            }
            if (!status.endsWith(longPath)) {
                // Skipped only when the path is the very end. With a single mark after it, the six
                // characters are "s.log" and that mark, so the tail of the file name has to
                // survive the shortening.
                EXPECT_TRUE(panel->text().endsWith(status.right(6)));
            }
            // Only the paths gave up letters.
            for (const QString& words : status.split(
                     QRegularExpression(QRegularExpression::escape(longPath) + QLatin1Char('|') +
                                        QRegularExpression::escape(usualFolder))))
                EXPECT_TRUE(panel->text().contains(words))
                    << words.toStdString() << " in " << panel->text().toStdString();
        }
        // The name is the same for each status, so a later picture replaces the earlier one.
        if (status.contains(longPath)) keep(form, name, scale);
    }
}

TEST_F(WindowScale, EveryMessageReadsWhole) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ExpectEveryMessageReadsWhole(*form, "messages", Scale());
}

// The English texts fit the same fixed places.
class EnglishWindowScale : public WindowScale {
  protected:
    // The language is installed before the base SetUp, so what that builds already finds English.
    // If installing fails, GoogleTest skips the test body but still calls TearDown.
    void SetUp() override {
        ASSERT_TRUE(kx518::InstallLanguage(QStringLiteral("en")));
        WindowScale::SetUp();
    }
    // Undone in reverse order: the window's fixture first, then Chinese again for tests that run
    // later in the same process.
    void TearDown() override {
        WindowScale::TearDown();
        kx518::InstallLanguage(QStringLiteral("zh"));
    }
};

TEST_F(EnglishWindowScale, EveryMessageReadsWhole) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The "-en" in the names keeps these pictures from replacing the Chinese ones of the same
    // scale.
    ExpectEveryMessageReadsWhole(*form, "messages-en", Scale());
}

TEST_F(EnglishWindowScale, TheCheckReadsWhole) {
    ASSERT_NO_FATAL_FAILURE(restartWithACardInDoubt());
    keep(*form, "main-in-doubt-en", Scale());
    EXPECT_EQ(CutTexts(*form), QStringList());
    ExpectTheCheckReadsWhole(*form, "check-en", Scale());
}

TEST_F(EnglishWindowScale, NoTextIsCut) {
    const double scale = Scale();
    keep(*form, "main-en", scale);
    EXPECT_EQ(CutTexts(*form), QStringList());

    kx518::PortSettings stored;
    // Matches the language SetUp installed, so the dialog's stored choice agrees with the texts
    // around it.
    stored.language = "en";
    TForm2 dialog(stored, form.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    keep(dialog, "settings-en", scale);
    EXPECT_EQ(CutTexts(dialog), QStringList());
}

}  // namespace
