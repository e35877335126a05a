// The card ledger in the window: every card sent to the device is recorded
// before its frame goes out and judged after, so a kill, a crash or a full
// disk loses no card the device wrote and logs none it did not; one instance
// owns the ledger; damage is never read as cards.

#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>

#include "app/CheckForm.h"
#include "app/QuitSignals.h"
#include "app/Translation.h"
#include "device/Cp936.h"
#include "operations/CardLedger.h"
#include "operations/CardLogRules.h"
#include "operations/CardTexts.h"
#include "settings/SettingsFile.h"
#include "support/Done.h"
#include "support/FileSizeLimit.h"
#include "support/WindowFixture.h"

namespace {

using kx518::CardLedger;
using kx518::LedgerContents;
using kx518test::WindowFixture;

enum class WayOut { Exit, CloseBox, Terminate, Interrupt, HangUp };

QString Entry(int number) {
    return QStringLiteral("磁道1卡号:NO.%1").arg(number, 4, 10, QLatin1Char('0'));
}

QStringList Flat(const QList<QStringList>& cards) {
    QStringList lines;
    for (const QStringList& card : cards) lines << card;
    return lines;
}

// What a ledger file holds: its written cards no save holds, and its cards
// sent without a verdict.
struct Held {
    QList<QStringList> written;
    QList<QStringList> open;
};
Held HeldIn(const QString& path) {
    CardLedger reader(path);
    LedgerContents found;
    EXPECT_TRUE(Done(reader.Open(&found)));
    return {reader.UnsavedCards(), reader.OpenCards()};
}

class CardLedgerWindow : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        kx518::ProtocolTiming().tick = std::chrono::seconds(60);
        openPort();
    }
    void TearDown() override {
        kx518::SetLedgerTraceForTesting({});
        kx518::SetLedgerSyncFailureForTesting(0);
        WindowFixture::TearDown();
    }

    // A run of count cards from NO.0001, of which the first written are
    // swiped.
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
    // What the ledger holds now, read from a copy (the window owns the file).
    Held ledger() const {
        const QString copy = tempPath(QStringLiteral("copy.ledger"));
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(form->LedgerPath(), copy));
        return HeldIn(copy);
    }
    QByteArray ledgerBytes() const {
        QFile file(form->LedgerPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // Every line of the files matching pattern in the log folder, oldest first.
    QStringList linesOf(const QString& pattern) const {
        QStringList lines;
        const QFileInfoList files =
            QDir(dir.path()).entryInfoList({pattern}, QDir::Files, QDir::Time | QDir::Reversed);
        for (const QFileInfo& info : files) {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n")) << info.fileName().toStdString();
            for (const QString& line :
                 kx518::FromCp936(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                lines << line;
        }
        return lines;
    }
    QStringList savedLines() const {
        QStringList lines;
        for (const QString& line : linesOf(QStringLiteral("*.txt"))) lines << line;
        for (const QString& line : maybeLines()) lines.removeOne(line);
        return lines;
    }
    // The may-be-written lists' cards, after each list's first line.
    QStringList maybeLines() const {
        QStringList lines = linesOf(kMaybePattern);
        lines.removeAll(kx518::MaybeWrittenFileLines({}).constFirst());
        return lines;
    }
    const QString kMaybePattern = QStringLiteral("可能已写的卡-*.待核对");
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
    // Where builds before the ledger kept their card journal.
    QString oldJournalPath() const {
        return QFileInfo(form->LedgerPath()).absolutePath() +
               QStringLiteral("/kx518-cards.journal");
    }
    // A window started anew on the same settings, as after a kill.
    void restart() {
        form.reset();
        form = std::make_unique<TForm1>();
        form->show();
    }
};

TEST_F(CardLedgerWindow, EachCardIsRecordedBeforeItGoesOutAndASaveLetsGoOfTheWritten) {
    ASSERT_NO_FATAL_FAILURE(writeCards(5, 2));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 3));
    Held found = ledger();
    EXPECT_EQ(Flat(found.written), writtenCards());
    // The third card's frame is out: it may be written at any moment.
    EXPECT_EQ(Flat(found.open), QStringList{Entry(3)});

    click(form->SpeedButton1);
    found = ledger();
    EXPECT_TRUE(found.written.isEmpty());
    EXPECT_EQ(Flat(found.open), QStringList{Entry(3)});
    EXPECT_EQ(savedLines(), writtenCards());
}

// A kill runs nothing on the way out. The next start saves the cards the
// device reported written, and lists the one whose frame was out, which the
// device may have written after the program died.
TEST_F(CardLedgerWindow, NextStartAfterAKillSavesTheWrittenAndListsTheMaybeWritten) {
    ASSERT_NO_FATAL_FAILURE(writeCards(5, 3));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 4));
    form.reset();  // ended without a word, as a kill ends it
    // Still armed, the device writes the next card swiped for nobody.
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), 4));
    ASSERT_TRUE(savedLines().isEmpty());

    boxes->clear();
    restart();
    EXPECT_EQ(savedLines(), writtenCards().mid(0, 3));
    EXPECT_EQ(maybeLines(), QStringList{Entry(4)});
    EXPECT_EQ(writtenCards().constLast(), Entry(4));
    // The list opens with what it holds and what to do; no .txt holds it.
    EXPECT_EQ(linesOf(kMaybePattern).constFirst(), kx518::MaybeWrittenFileLines({}).constFirst());
    EXPECT_TRUE(form->MainStatusBar->PanelText(2).startsWith(
        kx518::texts::RecoveredWritten(3, {}, {}).section(QLatin1Char('('), 0, 0)));
    QList<QMessageBox::Icon> icons;
    boxes->setWhileOpen([&icons](QMessageBox* box) { icons << box->icon(); });
    ASSERT_TRUE(boxes->waitForBoxes(1));
    boxes->setWhileOpen({});
    EXPECT_EQ(icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    EXPECT_TRUE(boxes->texts().constFirst().contains(Entry(4)));
    EXPECT_TRUE(boxes->texts().constFirst().contains(QStringLiteral("/可能已写的卡-")));
    // Read of, the card stays in doubt until a check settles it.
    const Held found = ledger();
    EXPECT_TRUE(found.written.isEmpty());
    EXPECT_EQ(found.open, QList<QStringList>{{Entry(4)}});

    // The port's open disarms what a killed run left armed.
    openPort();
    device->clearEvents();
    writeCards(5, 0);  // arms the device again, as a run that is then killed
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 1));
    restart();
    openPort();  // which waits for the reset it sends
    device->control(QStringLiteral("swipe"));
    EXPECT_TRUE(device->waitForEvent(QStringLiteral("NOSWIPE")));
}

// The list of cards to check is read by the operator at the counter: in the
// English window it is named and opens in English, and still no glob of
// saved logs takes it; its cards stay as the log has them.
TEST_F(CardLedgerWindow, ListOfCardsToCheckIsInTheWindowsLanguage) {
    ASSERT_TRUE(kx518::InstallLanguage(QStringLiteral("en")));
    struct Chinese {
        ~Chinese() { kx518::InstallLanguage(QStringLiteral("zh")); }
    } back;
    restart();
    openPort();
    ASSERT_NO_FATAL_FAILURE(writeCards(5, 1));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 2));
    form.reset();  // killed
    boxes->clear();
    restart();
    ASSERT_TRUE(boxes->waitForBoxes(1));

    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    const QStringList lists = files.filter(QRegularExpression(QStringLiteral("\\.not-a-log$")));
    ASSERT_EQ(lists.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(lists.constFirst().contains(QRegularExpression(QStringLiteral("^[a-z-]+-\\d+\\."))))
        << lists.constFirst().toStdString();
    EXPECT_EQ(savedLines(), QStringList{Entry(1)});
    const QStringList lines = linesOf(QStringLiteral("*.not-a-log"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.constFirst().startsWith(QStringLiteral("[This is not a card log]")))
        << lines.constFirst().toStdString();
    EXPECT_EQ(lines.constLast(), Entry(2));
    EXPECT_TRUE(boxes->texts().constFirst().contains(QLatin1Char('/') + lists.constFirst()));
}

// The check of the cards in doubt (核对) through the real window: the box
// that lists them after a kill opens it, the dialog opens the port and arms
// the read, and the operator swipes the cards from the counter.
class CheckWindow : public CardLedgerWindow {
  protected:
    // Killed with NO.0004's frame on the device; swiped at the dead
    // program, the device writes it for nobody. Started again, the box is
    // answered with 核对.
    void killWithCardOut(bool swipedAtTheDead) {
        ASSERT_NO_FATAL_FAILURE(writeCards(5, 3));
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 4));
        form.reset();
        if (swipedAtTheDead) {
            device->control(QStringLiteral("swipe"));
            ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), 4));
        }
        device->clearEvents();
        boxes->clear();
        boxes->setWhileOpen([](QMessageBox* box) {
            if (auto* check =
                    box->findChild<QPushButton*>(QStringLiteral("MaybeWrittenCheckButton")))
                check->click();
        });
        restart();
        ASSERT_TRUE(boxes->waitForBoxes(1));
        boxes->setWhileOpen({});
        ASSERT_TRUE(waitUntil([&] { return form->CheckForm() != nullptr; }));
        // The port opened for the check, and its read is armed.
        ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));
        EXPECT_TRUE(form->ComPort1->IsOpen());
        EXPECT_EQ(form->CheckForm()->CheckList->rowCount(), 1);
        // Nothing can be marked before a card settled nothing.
        EXPECT_FALSE(form->CheckForm()->CheckMarkButton->isEnabled());
    }
    QString stateOf(int row) const { return form->CheckForm()->CheckList->item(row, 1)->text(); }
    // A card swiped with these track 1 bytes (empty: a blank card), and
    // judged: the read is armed again for the next card while one is open.
    void swipe(const QByteArray& track1, bool lastOpen = false) {
        const int reads = static_cast<int>(device->events(QStringLiteral("CMD read")).size());
        const QString hint = form->CheckForm()->CheckHint->text();
        device->control(
            QStringLiteral("swipe ") +
            (track1.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(track1.toHex())) +
            QStringLiteral(" -"));
        if (lastOpen) {
            ASSERT_TRUE(waitUntil([&] { return form->CheckForm()->CheckHint->text() != hint; }));
        } else {
            ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD read"), reads + 1));
        }
    }
    // Every line of the saved logs: a card found written stands in its
    // may-be-written list too, which is no log.
    QStringList logged() const { return linesOf(QStringLiteral("*.txt")); }
};

TEST_F(CheckWindow, TheWrittenCardSwipedIsSavedOnceAndNeverInDoubtAgain) {
    ASSERT_NO_FATAL_FAILURE(killWithCardOut(true));
    EXPECT_EQ(stateOf(0), kx518::texts::CheckStateOpen());
    EXPECT_TRUE(form->CheckButton->isVisible());
    swipe("NO.0005");  // another card on the counter
    EXPECT_EQ(form->CheckForm()->CheckHint->text().section(QLatin1Char('\n'), 0, 0),
              kx518::texts::CheckNoMatch());
    swipe("NO.0004", true);
    ASSERT_TRUE(waitUntil([&] {
        return form->CheckForm() != nullptr && stateOf(0) == kx518::texts::CheckStateWritten();
    }));
    EXPECT_TRUE(
        form->CheckForm()->CheckHint->text().startsWith(kx518::texts::CheckFoundWritten(1)));
    EXPECT_EQ(logged(), writtenCards());
    // Every card settled, the read ends; nothing more is armed.
    EXPECT_FALSE(form->OperationArmed());
    EXPECT_FALSE(form->CheckForm()->CheckReadButton->isEnabled());
    EXPECT_EQ(logged().count(Entry(4)), 1);
    click(form->CheckForm()->CheckCloseButton);
    ASSERT_TRUE(waitUntil([&] { return form->CheckForm() == nullptr; }));
    EXPECT_FALSE(form->CheckButton->isVisible());
    EXPECT_FALSE(form->OperationArmed());

    boxes->clear();
    restart();
    pump(100);
    EXPECT_TRUE(boxes->texts().isEmpty());
    EXPECT_FALSE(form->CheckButton->isVisible());
    EXPECT_TRUE(ledger().open.isEmpty());
    EXPECT_EQ(logged().count(Entry(4)), 1);
    EXPECT_EQ(logged(), writtenCards());
}

TEST_F(CheckWindow, ABlankCardIsMarkedAndWrittenOnceFromTheMemosTheCheckFills) {
    ASSERT_NO_FATAL_FAILURE(killWithCardOut(false));
    swipe(QByteArray());
    EXPECT_TRUE(form->CheckForm()->CheckHint->text().startsWith(kx518::texts::CheckBlank()));
    // The one card open is selected: one click marks it.
    click(form->CheckForm()->CheckMarkButton);
    ASSERT_EQ(stateOf(0), kx518::texts::CheckStateNotWritten());
    EXPECT_TRUE(form->CheckForm()->CheckWriteButton->isEnabled());
    click(form->CheckForm()->CheckWriteButton);
    ASSERT_TRUE(waitUntil([&] { return form->CheckForm() == nullptr; }));
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("NO.0004"));
    EXPECT_TRUE(form->TK2CheckBox->isChecked());
    EXPECT_FALSE(form->TK2AutoIncCheckBox->isChecked());
    EXPECT_FALSE(form->TK3CheckBox->isChecked());
    EXPECT_FALSE(form->CheckButton->isVisible());
    EXPECT_TRUE(ledger().open.isEmpty());

    click(form->BitBtn3);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD write")));
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), 1));
    ASSERT_TRUE(waitUntil([&] { return logLines() == 1; }));
    EXPECT_EQ(form->Memo1->toPlainText(), Entry(4));
    click(form->SpeedButton1);
    EXPECT_EQ(writtenCards(), (QStringList{Entry(1), Entry(2), Entry(3), Entry(4)}));
    EXPECT_EQ(logged(), writtenCards());

    boxes->clear();
    restart();
    pump(100);
    EXPECT_TRUE(boxes->texts().isEmpty());
    EXPECT_EQ(logged(), writtenCards());
}

// A start killed while it recovers, after its saves and before the ledger
// let go of the cards, leaves the ledger as it found it: the next start
// recovers the same cards, and finds them saved already.
TEST_F(CardLedgerWindow, StartKilledWhileItRecoversSavesNoCardTwice) {
    ASSERT_NO_FATAL_FAILURE(writeCards(5, 3));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 4));
    const QString path = form->LedgerPath();
    form.reset();  // killed
    QFile ledgerFile(path);
    ASSERT_TRUE(ledgerFile.open(QIODevice::ReadOnly));
    const QByteArray left = ledgerFile.readAll();
    const QDateTime leftAt = ledgerFile.fileTime(QFileDevice::FileModificationTime);
    ledgerFile.close();

    restart();  // saves the cards and lets go of them
    ASSERT_EQ(savedLines(), writtenCards());
    form.reset();
    // As if that start had been killed before the ledger let go of them.
    ASSERT_TRUE(ledgerFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(ledgerFile.write(left), left.size());
    ledgerFile.close();
    ASSERT_TRUE(ledgerFile.open(QIODevice::Append));
    ASSERT_TRUE(ledgerFile.setFileTime(leftAt, QFileDevice::FileModificationTime));
    ledgerFile.close();

    boxes->clear();
    restart();
    EXPECT_EQ(savedLines(), writtenCards());
    EXPECT_EQ(maybeLines(), QStringList{Entry(4)});
}

// One instance owns the ledger: a second one on the same settings neither
// recovers nor writes it, and says which process holds it.
// The ledger's place is fixed at start. The settings file the window reads
// may name another folder during the run (a second setup, a folder that is no
// longer writable); the cards still go to the one ledger that the next start
// recovers, never to a file nothing mentions.
TEST_F(CardLedgerWindow, TheLedgerStaysWhereTheRunBegan) {
    const QString ledgerPath = form->LedgerPath();
    ASSERT_NO_FATAL_FAILURE(writeCards(5, 2));
    const QString otherFolder = tempPath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(otherFolder));
    const QString otherSettings = otherFolder + QStringLiteral("/DuvivOzu.ini");
    ASSERT_TRUE(QFile::copy(settingsPath(), otherSettings));
    kx518::OverrideSettingsFilePathForTesting(otherSettings);

    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 3));
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), 3));
    ASSERT_TRUE(waitUntil([&] { return logLines() == 3; }));

    EXPECT_EQ(form->LedgerPath(), ledgerPath);
    EXPECT_EQ(Flat(ledger().written), writtenCards());
    EXPECT_TRUE(QDir(otherFolder).entryList({QStringLiteral("kx518-cards*")}).isEmpty())
        << QDir(otherFolder).entryList().join(QLatin1Char(' ')).toStdString();
    kx518::OverrideSettingsFilePathForTesting(settingsPath());
}

// The folder beside the settings file cannot be written at a start (made
// read-only): the status bar says where the ledger is this time, the cards
// an earlier run left beside the settings wait there, and the next start
// with the folder writable again recovers them and the cards written in the
// state folder meanwhile, each once.
TEST_F(CardLedgerWindow, AFolderThatCannotBeWrittenAtStartIsSaidAndItsCardsWait) {
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    // Immutable: not even root may add a name to it.
    auto immutable = [&](bool on) {
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"),
                     {on ? QStringLiteral("+i") : QStringLiteral("-i"), dir.path()});
        return chattr.waitForFinished() && chattr.exitCode() == 0;
    };
    struct Undo {
        std::function<void()> undo;
        ~Undo() { undo(); }
    } undo{[&] {
        immutable(false);
        qunsetenv("XDG_STATE_HOME");
    }};
    const QString logs = tempPath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    writeSettings("[Settings]\r\ncomname=COM1\r\nlogdir=" + logs.toUtf8() +
                  "\r\n[Ports]\r\nCOM1=" + device->linkPath().toUtf8() + "\r\n");
    restart();
    const QString beside = form->LedgerPath();
    ASSERT_EQ(QFileInfo(beside).absolutePath(), dir.path());
    openPort();
    ASSERT_NO_FATAL_FAILURE(writeCards(5, 2));
    form.reset();  // killed
    ASSERT_TRUE(immutable(true));
    boxes->clear();
    restart();
    const QString elsewhere = form->LedgerPath();
    EXPECT_TRUE(elsewhere.startsWith(state.path())) << elsewhere.toStdString();
    EXPECT_EQ(form->MainStatusBar->PanelText(2),
              kx518::texts::LedgerElsewhere(elsewhere, dir.path()));
    EXPECT_TRUE(QDir(logs).entryList(QDir::Files).isEmpty());
    // A card written there, and killed again.
    openPort();
    device->clearEvents();
    ASSERT_NO_FATAL_FAILURE(writeCards(5, 1));
    form.reset();
    ASSERT_TRUE(immutable(false));

    restart();
    EXPECT_EQ(form->LedgerPath(), beside);
    QStringList saved;
    for (const QFileInfo& info : QDir(logs).entryInfoList({QStringLiteral("*.txt")})) {
        QFile file(info.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        saved << kx518::FromCp936(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // Both places' cards, each once.
    QStringList wrote = writtenCards();
    saved.sort();
    wrote.sort();
    EXPECT_EQ(saved, wrote);
    // The card in doubt beside the settings stays so until checked; the
    // state folder's one, which no check here reaches, is let go to its
    // list once read of.
    ASSERT_TRUE(boxes->waitForBoxes(2));
    boxes->clear();
    restart();
    ASSERT_TRUE(boxes->waitForBoxes(1));
    pump(50);
    ASSERT_EQ(boxes->texts().size(), 1);
    EXPECT_TRUE(boxes->texts().constFirst().contains(Entry(3)));
    EXPECT_FALSE(boxes->texts().constFirst().contains(Entry(2)));
    EXPECT_TRUE(form->CheckButton->isVisible());
}

TEST_F(CardLedgerWindow, ASecondInstanceLeavesTheLedgerAlone) {
    ASSERT_NO_FATAL_FAILURE(writeCards(3, 3));
    const QByteArray before = ledgerBytes();

    TForm1 second;
    EXPECT_FALSE(second.LedgerOwned());
    EXPECT_EQ(second.LedgerRefusal(),
              kx518::texts::LedgerInUse(form->LedgerPath(), QCoreApplication::applicationPid(),
                                        QSysInfo::machineHostName()));
    EXPECT_TRUE(savedLines().isEmpty());
    EXPECT_EQ(ledgerBytes(), before);
    EXPECT_TRUE(form->LedgerOwned());
}

// A lock left by a process that is gone (a kill) is taken over.
TEST_F(CardLedgerWindow, ALockOfAProcessThatIsGoneIsTakenOver) {
    const QString lockPath = form->LedgerPath() + QStringLiteral(".lock");
    form.reset();
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() +
               '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();

    form = std::make_unique<TForm1>();
    EXPECT_TRUE(form->LedgerOwned()) << form->LedgerRefusal().toStdString();
}

// Whatever is in the ledger's place, nothing in it that fails its checks
// becomes a card: the file is put aside whole and the operator told.
TEST_F(CardLedgerWindow, DamageIsPutAsideAndNeverRecoveredAsCards) {
    ASSERT_NO_FATAL_FAILURE(writeCards(2, 2));
    const QString path = form->LedgerPath();
    const QByteArray good = ledgerBytes();
    form.reset();

    QByteArray garbage;
    QRandomGenerator random(22);
    for (int i = 0; i < 3000; ++i) garbage += static_cast<char>(random.bounded(256));
    QByteArray flipped = good;
    flipped[flipped.size() - 12] = static_cast<char>(flipped[flipped.size() - 12] ^ 0x20);
    QByteArray journal = "磁道1卡号:NO.0001\n磁道1卡号:NO.0002\n";

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    for (const Case& c : {Case{"3000 random bytes", garbage}, Case{"a record flipped", flipped},
                          Case{"the old journal's lines", journal}}) {
        SCOPED_TRACE(c.name);
        for (const QFileInfo& info : QDir(dir.path()).entryInfoList({"*.damaged-*", "*.txt"}))
            QFile::remove(info.filePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        boxes->clear();

        form = std::make_unique<TForm1>();
        EXPECT_TRUE(linesOf(QStringLiteral("*.txt")).isEmpty());
        const QFileInfoList aside = QDir(dir.path()).entryInfoList({"*.damaged-*"});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(aside.constFirst().filePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);
        ASSERT_TRUE(boxes->waitForBoxes(1));
        EXPECT_TRUE(boxes->texts().constFirst().contains(aside.constFirst().filePath()));
        const Held found = ledger();
        EXPECT_TRUE(found.written.isEmpty() && found.open.isEmpty());
        form.reset();
    }
}

// A record cut short by a kill or a full disk is cut off and said; the
// records before it count.
TEST_F(CardLedgerWindow, ATornLastRecordIsCutOff) {
    ASSERT_NO_FATAL_FAILURE(writeCards(3, 2));
    const QString path = form->LedgerPath();
    form.reset();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray::fromHex("2A0000001122"));
    file.close();

    form = std::make_unique<TForm1>();
    EXPECT_EQ(savedLines(), writtenCards());
    EXPECT_EQ(maybeLines(), QStringList{Entry(3)});
    EXPECT_TRUE(form->MainStatusBar->PanelText(2).contains(path) ||
                form->MainStatusBar->PanelText(2).startsWith(
                    kx518::texts::RecoveredWritten(2, {}, {}).section(QLatin1Char('('), 0, 0)));
    EXPECT_TRUE(QDir(dir.path()).entryInfoList({"*.damaged-*"}).isEmpty());
}

// A full disk: the record does not fit, so the frame does not go out; the
// operator hears which ledger and why, each press tries again, and writing
// goes on once the record fits. The file never holds half a record.
TEST_F(CardLedgerWindow, ARecordThatCannotBeWrittenStopsTheWrite) {
    setTicked(form->TK2CheckBox, true);
    form->Track2Memo->setPlainText(QStringLiteral("NO.0001"));
    const QByteArray before = ledgerBytes();
    {
        kx518test::FileSizeLimit full(static_cast<rlim_t>(before.size()) + 10);
        ASSERT_TRUE(full.active());
        boxes->clear();
        for (int press = 1; press <= 2; ++press) {
            click(form->BitBtn3);
            ASSERT_TRUE(boxes->waitForBoxes(press));
            EXPECT_TRUE(boxes->texts().constLast().startsWith(
                kx518::texts::LedgerFailed(form->LedgerPath(), QString()).section('\n', 0, 0)))
                << boxes->texts().constLast().toStdString();
            EXPECT_FALSE(form->OperationArmed());
            EXPECT_EQ(ledgerBytes(), before);
        }
    }
    EXPECT_FALSE(device->commands().join(' ').contains(QStringLiteral("write")));
    click(form->BitBtn3);
    EXPECT_TRUE(device->waitForEvent(QStringLiteral("CMD write")));
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(waitUntil([&] { return logLines() == 1; }));
    EXPECT_EQ(Flat(ledger().written), QStringList{Entry(1)});
}

// The ledger's file removed while the program runs (a clean-up tool): the
// next card is refused with a box and the device reset, the cards it held go
// into a new ledger at its place, the next press writes on, and a kill then
// loses none of them.
TEST_F(CardLedgerWindow, ALedgerRemovedWhileInUseStopsTheWriteAndKeepsItsCards) {
    ASSERT_NO_FATAL_FAILURE(writeCards(1, 1));
    ASSERT_TRUE(QFile::remove(form->LedgerPath()));
    boxes->clear();
    device->clearEvents();
    setTicked(form->TK2AutoIncCheckBox, false);
    click(form->BitBtn3);
    ASSERT_TRUE(boxes->waitForBoxes(1));
    EXPECT_TRUE(boxes->texts().constFirst().contains(kx518::texts::LedgerNotItself(true)))
        << boxes->texts().constFirst().toStdString();
    EXPECT_FALSE(form->OperationArmed());
    EXPECT_FALSE(device->commands().join(' ').contains(QStringLiteral("write")));
    EXPECT_EQ(Flat(ledger().written), writtenCards());

    click(form->BitBtn3);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD write")));
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), 1));
    ASSERT_TRUE(waitUntil([&] { return logLines() == 2; }));
    form.reset();  // killed
    boxes->clear();
    restart();
    EXPECT_EQ(savedLines(), writtenCards());
}

// Records that were written but cannot be synced: the frame that follows
// them is held back and withdrawn, the device reset, and the operator hears
// it.
TEST_F(CardLedgerWindow, ARecordThatCannotBeSyncedStopsTheWrite) {
    setTicked(form->TK2CheckBox, true);
    form->Track2Memo->setPlainText(QStringLiteral("NO.0001"));
    kx518::SetLedgerSyncFailureForTesting(EIO);
    boxes->clear();
    click(form->BitBtn3);
    ASSERT_TRUE(boxes->waitForBoxes(1));
    EXPECT_TRUE(boxes->texts().constFirst().contains(form->LedgerPath()));
    EXPECT_FALSE(form->OperationArmed());
    EXPECT_FALSE(form->OpenTimer->isActive());
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    EXPECT_EQ(device->commands(), QStringList{QStringLiteral("reset")});
    kx518::SetLedgerSyncFailureForTesting(0);
    // The next press writes again.
    click(form->BitBtn3);
    EXPECT_TRUE(device->waitForEvent(QStringLiteral("CMD write")));
}

// The device acts on no command after a record before that record is on the
// disk: the record's sync may overlap the drain and settle of the command
// that follows it, never a second command. The sync is held on its worker
// until the window waits for it or a second command goes out, so a command
// sent too soon, or a sync left out, shows.
TEST_F(CardLedgerWindow, NoCommandLeavesBeforeTheRecordsBeforeItAreSynced) {
    std::mutex lock;
    std::condition_variable changed;
    QStringList steps;
    bool open = true;
    int sendsSinceAppend = 0;
    kx518::SetLedgerTraceForTesting([&](const char* step) {
        std::unique_lock<std::mutex> held(lock);
        const QString name = QString::fromLatin1(step);
        steps << name;
        if (name == QLatin1String("append")) {
            open = false;
            sendsSinceAppend = 0;
        }
        if (name == QLatin1String("send") && ++sendsSinceAppend >= 2) open = true;
        if (name == QLatin1String("wait") || name == QLatin1String("ask")) open = true;
        changed.notify_all();
        if (name == QLatin1String("sync")) changed.wait(held, [&] { return open; });
    });
    ASSERT_NO_FATAL_FAILURE(writeCards(3, 3));
    // The last card's record has no command after it: its sync is let go.
    {
        std::lock_guard<std::mutex> held(lock);
        open = true;
        changed.notify_all();
    }
    EXPECT_TRUE(form->SettleLedger());
    kx518::SetLedgerTraceForTesting({});

    std::lock_guard<std::mutex> held(lock);
    int appended = 0, synced = 0;
    int unsynced = 0;   // records appended whose sync has not ended
    int sentSince = 0;  // commands since the oldest of them
    for (const QString& step : steps) {
        if (step == QLatin1String("append")) {
            ++appended;
            if (unsynced++ == 0) sentSince = 0;
        } else if (step == QLatin1String("synced")) {
            ++synced;
            if (unsynced > 0) --unsynced;
        } else if (step == QLatin1String("send") && unsynced > 0) {
            EXPECT_LT(++sentSince, 2) << "a second command left before the record's sync: "
                                      << steps.join(' ').toStdString();
        }
    }
    // Three cards sent and written: six records, each synced.
    EXPECT_EQ(appended, 6);
    EXPECT_EQ(synced, appended) << steps.join(' ').toStdString();
}

// The records one reply makes (a card's "written", the next card's "sent")
// wait for the end of the reply's handling and then go to the disk in one
// sync; whoever asks after them waits for that sync, and a sync that failed
// is said once, to whoever asks first.
TEST(CardLedger, RecordsHeldTogetherShareOneSyncAndItsFailureIsSaidOnce) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::mutex lock;
    QStringList steps;
    kx518::SetLedgerTraceForTesting([&](const char* step) {
        std::lock_guard<std::mutex> held(lock);
        steps << QString::fromLatin1(step);
    });
    const QString path = folder.filePath(QStringLiteral("cards.ledger"));
    {
        CardLedger ledger(path);
        LedgerContents found;
        ASSERT_TRUE(Done(ledger.Open(&found)));
        std::uint64_t first = 0, second = 0;
        ASSERT_TRUE(Done(ledger.Sent({Entry(1)}, &first)));
        ASSERT_TRUE(Done(ledger.Settle()));
        {
            const kx518::LedgerSyncHold together(&ledger);
            ASSERT_TRUE(Done(ledger.Written(first)));
            ASSERT_TRUE(Done(ledger.Sent({Entry(2)}, &second)));
            // Nothing has asked for the held records' sync yet: it fails.
            kx518::SetLedgerSyncFailureForTesting(EIO);
        }
        const kx518::Outcome synced = ledger.Settle();
        kx518::SetLedgerSyncFailureForTesting(0);
        EXPECT_FALSE(synced.ok());
        EXPECT_TRUE(Done(ledger.Settle())) << "a failed sync was said twice";
    }
    kx518::SetLedgerTraceForTesting({});
    {
        std::lock_guard<std::mutex> held(lock);
        // The first card's own sync, then one for the two held records.
        EXPECT_EQ(steps.count(QStringLiteral("sync")), 2) << steps.join(' ').toStdString();
        EXPECT_EQ(steps.count(QStringLiteral("append")), 3);
    }
    const Held found = HeldIn(path);
    EXPECT_EQ(Flat(found.written), QStringList{Entry(1)});
    EXPECT_EQ(Flat(found.open), QStringList{Entry(2)});
}

class CardLedgerWayOut : public CardLedgerWindow, public ::testing::WithParamInterface<WayOut> {};

TEST_P(CardLedgerWayOut, SavesTheLogAndResetsTheArmedDevice) {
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
    const Held found = ledger();
    EXPECT_TRUE(found.written.isEmpty());
    // The reset went out, but a swipe just before it may have written the
    // third card: the next start lists it.
    EXPECT_EQ(Flat(found.open), QStringList{Entry(3)});
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("PORT closed")));
    EXPECT_EQ(device->commands(), QStringList{QStringLiteral("reset")});
    EXPECT_FALSE(form->ComPort1->IsOpen());
}

std::string WayName(const ::testing::TestParamInfo<WayOut>& info) {
    static const char* const kNames[] = {"Exit", "CloseBox", "Sigterm", "Sigint", "Sighup"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, CardLedgerWayOut,
                         ::testing::Values(WayOut::Exit, WayOut::CloseBox, WayOut::Terminate,
                                           WayOut::Interrupt, WayOut::HangUp),
                         WayName);

// A log that cannot be saved on the way out stays in the ledger, and the
// next start saves it once the folder is there.
TEST_F(CardLedgerWindow, LogThatCannotBeSavedOnTheWayOutWaitsForTheNextStart) {
    const QString missing = tempPath(QStringLiteral("not-yet"));
    writeSettings("[Settings]\r\ncomname=COM1\r\nlogdir=" + missing.toUtf8() +
                  "\r\n[Ports]\r\nCOM1=" + device->linkPath().toUtf8() + "\r\n");
    ASSERT_NO_FATAL_FAILURE(writeCards(1, 1));
    form->LeaveProgram();
    EXPECT_EQ(Flat(ledger().written), writtenCards());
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
    EXPECT_TRUE(ledger().written.isEmpty());
}

// Versions before the ledger kept the written cards in a card journal until a
// save. A start saves what such a journal still holds, once, and removes it;
// a save that fails keeps it for the next start.
TEST_F(CardLedgerWindow, AnEarlierVersionsJournalIsSavedOnceThenRemoved) {
    const QString journal = oldJournalPath();
    const QString logs = tempPath(QStringLiteral("logs"));
    writeSettings("[Settings]\r\ncomname=COM1\r\nlogdir=" + logs.toUtf8() + "\r\n");
    const QDateTime leftAt = QDateTime::currentDateTime().addDays(-1);
    // Two acknowledged lines and one the end of that program cut short.
    const QByteArray left = (Entry(1) + '\n' + Entry(2) + '\n' + Entry(3).left(8)).toUtf8();
    auto leaveJournal = [&] {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(left), left.size());
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(leftAt, QFileDevice::FileModificationTime));
    };
    // Named by when that journal was last written, as the ledger's cards are.
    auto savedLogs = [&] {
        QStringList files;
        for (const QFileInfo& info : QDir(logs).entryInfoList(QDir::Files)) {
            QFile file(info.filePath());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files << info.fileName() + ": " + kx518::FromCp936(file.readAll());
        }
        return files;
    };
    const QString saved =
        kx518::LogFileName(leftAt, 1) + ": " + Entry(1) + "\r\n" + Entry(2) + "\r\n";
    form.reset();
    ASSERT_NO_FATAL_FAILURE(leaveJournal());

    restart();  // the log folder is not there yet
    EXPECT_TRUE(form->MainStatusBar->PanelText(2).contains(journal))
        << form->MainStatusBar->PanelText(2).toStdString();
    EXPECT_TRUE(QFile::exists(journal));

    form.reset();
    ASSERT_TRUE(QDir().mkpath(logs));
    restart();
    EXPECT_EQ(savedLogs(), QStringList{saved});
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_TRUE(
        form->MainStatusBar->PanelText(2).startsWith(kx518::texts::JournalRecovered(2, QString())));

    // A start killed after its save, before the journal went, finds that save.
    form.reset();
    ASSERT_NO_FATAL_FAILURE(leaveJournal());
    restart();
    EXPECT_EQ(savedLogs(), QStringList{saved});
    EXPECT_FALSE(QFile::exists(journal));
}

// A journal's name on something that is no file (a FIFO would hold the open
// until a writer came) is named, never waited for.
TEST_F(CardLedgerWindow, AnEarlierVersionsJournalThatIsNoFileIsNamedNotWaitedFor) {
    const QString journal = oldJournalPath();
    form.reset();
    ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
    restart();
    const QString panel = form->MainStatusBar->PanelText(2);
    EXPECT_TRUE(panel.contains(journal) && panel.contains(kx518::texts::NotARegularFile()))
        << panel.toStdString();
    EXPECT_TRUE(QFileInfo(journal).exists()) << "left for the operator to look at";
}

}  // namespace
