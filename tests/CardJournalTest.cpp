// The card journal: every card the device wrote survives a kill, a crash and
// every way out of the program, in a log file or, when that cannot be saved,
// in the journal for the next start.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <csignal>

#include "app/CardJournal.h"
#include "app/QuitSignals.h"
#include "device/Cp936.h"
#include "operations/CardTexts.h"
#include "support/Done.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::WindowFixture;

enum class WayOut { Exit, CloseBox, Terminate, Interrupt, HangUp };

class CardJournal : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        kx518::ProtocolTiming().tick = std::chrono::seconds(60);
        openPort();
    }

    // A run of count cards, of which the first written are swiped.
    void writeCards(int count, int written) {
        setTicked(form->TK2CheckBox, true);
        form->Track2Memo->setPlainText(QStringLiteral("NO.0001"));
        setTicked(form->TK2AutoIncCheckBox, true);
        form->TK2StepEdit->setText(QStringLiteral("1"));
        form->WriteCountEdit->setText(QString::number(count));
        click(form->BitBtn3);
        for (int card = 1; card <= written; ++card) {
            ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), card));
            device->control(QStringLiteral("swipe"));
            ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), card));
            ASSERT_TRUE(waitUntil([&] { return logLines() == card; }));
        }
    }
    int logLines() const {
        const QString text = form->Memo1->toPlainText();
        return text.isEmpty() ? 0 : static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    }
    QStringList journalLines() const {
        QStringList lines;
        EXPECT_TRUE(Done(kx518::CardJournal(form->JournalPath()).Lines(&lines)));
        return lines;
    }

    // Every line of the saved log files, in the order they were saved.
    QStringList savedLines() const {
        QStringList lines;
        const QFileInfoList files =
            QDir(dir.path())
                .entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Time | QDir::Reversed);
        for (const QFileInfo& info : files) {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = kx518::FromCp936(file.readAll());
            for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                lines << line;
        }
        return lines;
    }
    // What the device wrote, as the log holds it.
    QStringList writtenCards() const {
        QStringList lines;
        for (const QString& card : device->journal()) {
            const QString track1 = card.section(QLatin1Char(' '), 0, 0);
            lines << QStringLiteral("磁道1卡号:") +
                         kx518::FromCp936(QByteArray::fromHex(track1.toLatin1()));
        }
        return lines;
    }
};

TEST_F(CardJournal, EachCardIsInTheJournalOnceItIsLogged) {
    ASSERT_NO_FATAL_FAILURE(writeCards(5, 2));
    EXPECT_EQ(journalLines(), writtenCards());
    // A save takes the entries: the journal lets go of them.
    click(form->SpeedButton1);
    EXPECT_TRUE(journalLines().isEmpty());
    EXPECT_EQ(savedLines(), writtenCards());
}

// A kill runs nothing on the way out: the next start saves what the journal
// holds and says so.
TEST_F(CardJournal, NextStartAfterAKillSavesEveryCard) {
    ASSERT_NO_FATAL_FAILURE(writeCards(5, 3));
    form.reset();  // ended without a word, as a kill ends it
    ASSERT_TRUE(savedLines().isEmpty());

    form = std::make_unique<TForm1>();
    EXPECT_EQ(savedLines(), writtenCards());
    EXPECT_EQ(writtenCards().size(), 3);
    EXPECT_TRUE(
        form->MainStatusBar->PanelText(2).startsWith(kx518::texts::JournalRecovered(3, QString())));
    EXPECT_TRUE(journalLines().isEmpty());
}

// A journal that cannot be written stops nothing: the card is logged, and
// the operator and standard error hear why it is not in the journal.
TEST_F(CardJournal, JournalThatCannotBeWrittenIsReported) {
    ASSERT_TRUE(QDir().mkpath(form->JournalPath()));  // a folder in the file's place
    ASSERT_NO_FATAL_FAILURE(writeCards(2, 2));
    EXPECT_EQ(logLines(), 2);
    EXPECT_TRUE(form->MainStatusBar->PanelText(2).startsWith(
        kx518::texts::JournalUnwritable(form->JournalPath(), QString())))
        << qPrintable(form->MainStatusBar->PanelText(2));
    ASSERT_TRUE(QDir(form->JournalPath()).removeRecursively());
}

class CardJournalWayOut : public CardJournal, public ::testing::WithParamInterface<WayOut> {};

TEST_P(CardJournalWayOut, SavesTheLogAndResetsTheArmedDevice) {
    ASSERT_NO_FATAL_FAILURE(writeCards(5, 2));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 3));
    device->clearEvents();
    switch (GetParam()) {
        case WayOut::Exit:
            click(form->ToolButton7);
            break;
        case WayOut::CloseBox:
            EXPECT_TRUE(form->close());
            break;
        case WayOut::Terminate:
        case WayOut::Interrupt:
        case WayOut::HangUp: {
            bool left = false;
            kx518::InstallQuitSignals(form.get(), [&] {
                form->LeaveProgram();
                left = true;
            });
            const int signal = GetParam() == WayOut::Terminate   ? SIGTERM
                               : GetParam() == WayOut::Interrupt ? SIGINT
                                                                 : SIGHUP;
            std::raise(signal);
            EXPECT_TRUE(waitUntil([&] { return left; }));
            std::signal(signal, SIG_DFL);
            break;
        }
    }
    EXPECT_EQ(savedLines(), writtenCards());
    EXPECT_TRUE(journalLines().isEmpty());
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("PORT closed")));
    EXPECT_EQ(device->commands(), QStringList{QStringLiteral("reset")});
    EXPECT_FALSE(form->ComPort1->IsOpen());
}

std::string WayName(const ::testing::TestParamInfo<WayOut>& info) {
    static const char* const kNames[] = {"Exit", "CloseBox", "Sigterm", "Sigint", "Sighup"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, CardJournalWayOut,
                         ::testing::Values(WayOut::Exit, WayOut::CloseBox, WayOut::Terminate,
                                           WayOut::Interrupt, WayOut::HangUp),
                         WayName);

// A log that cannot be saved on the way out stays in the journal, and the
// next start saves it once the folder is there.
TEST_F(CardJournal, LogThatCannotBeSavedOnTheWayOutWaitsForTheNextStart) {
    const QString missing = tempPath(QStringLiteral("not-yet"));
    writeSettings("[Settings]\r\ncomname=COM1\r\nlogdir=" + missing.toUtf8() +
                  "\r\n[Ports]\r\nCOM1=" + device->linkPath().toUtf8() + "\r\n");
    ASSERT_NO_FATAL_FAILURE(writeCards(1, 1));
    form->LeaveProgram();
    EXPECT_EQ(journalLines(), writtenCards());
    form.reset();

    ASSERT_TRUE(QDir().mkpath(missing));
    form = std::make_unique<TForm1>();
    QStringList saved;
    for (const QFileInfo& info : QDir(missing).entryInfoList({QStringLiteral("*.txt")}))
        saved << info.filePath();
    ASSERT_EQ(saved.size(), 1);
    QFile file(saved.constFirst());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(kx518::FromCp936(file.readAll()), writtenCards().constFirst() + "\r\n");
    EXPECT_TRUE(journalLines().isEmpty());
}

}  // namespace
