// The card log: its 2000-line rule counted in display lines as the log
// shows them, the save before the automatic emptying, and the Save button's
// file (exact bytes, names never reused, failures reported and survived).

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <cerrno>
#include <cstring>

#include "operations/CardTexts.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::WindowFixture;

constexpr int kLineLimit = 2000;

// "磁道1卡号:" and "磁道2卡号:" in code page 936.
const QByteArray kTrack1Prefix = QByteArray::fromHex("B4C5B5C031BFA8BAC53A");
const QByteArray kTrack2Prefix = QByteArray::fromHex("B4C5B5C032BFA8BAC53A");

QStringList LogLines(const QPlainTextEdit* log) {
    const QString text = log->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The log's display lines as its own document lays them out at its width.
int LaidOutLines(QPlainTextEdit* log) {
    QTextDocument* document = log->document();
    if (document->isEmpty()) return 0;
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        document->documentLayout()->blockBoundingRect(
            block);  // lays the block out if it is not yet
        lines += block.layout()->lineCount();
    }
    return lines;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// HOME pointed at an empty folder for the life of the object, so a save to
// the default folder shows and the real one stays clean.
class TemporaryHome {
  public:
    TemporaryHome() : m_saved(qgetenv("HOME")) { qputenv("HOME", m_dir.path().toUtf8()); }
    ~TemporaryHome() { qputenv("HOME", m_saved); }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QStringList savedLogs() const {
        return QDir(m_dir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files);
    }

  private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

class CardLog : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        kx518::ProtocolTiming().tick = std::chrono::seconds(60);
        openPort();
        setTicked(form->TK2CheckBox, true);
    }

    // Logs one card written on card track 1 with data.
    void logCard(const QString& data) {
        form->Track2Memo->setPlainText(data);
        form->AddCardEntry();
    }

    // Fills the log with mostly short and some wrapping entries until it
    // shows exactly lines display lines.
    void fillTo(int lines) {
        const QString wide = QStringLiteral("6225880123456789012345678901234567890123456789");
        int entry = 0;
        while (LaidOutLines(form->Memo1) < lines - 3) {
            logCard(entry % 5 == 0 ? wide : QString::number(entry));
            ++entry;
        }
        while (LaidOutLines(form->Memo1) < lines) logCard(QString::number(entry++));
        ASSERT_EQ(LaidOutLines(form->Memo1), lines);
    }

    // A regular write of data on card track 1, swiped and judged.
    void writeCard(const QString& data) {
        form->Track2Memo->setPlainText(data);
        const int before = device->events(QStringLiteral("WROTE")).size();
        click(form->BitBtn3);
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), before + 1));
        device->control(QStringLiteral("swipe"));
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), before + 1));
        ASSERT_TRUE(waitUntil(
            [&] { return LogLines(form->Memo1).endsWith(QStringLiteral("磁道1卡号:") + data); }));
    }

    QStringList savedLogs() const {
        return QDir(dir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    }

    void pointLogDirAt(const QString& folder) { pointLogDirAtBytes(folder.toUtf8()); }

    // The logdir value as bytes in the file, in whatever encoding.
    void pointLogDirAtBytes(const QByteArray& folder) {
        writeSettings("[Settings]\r\ncomname=COM1\r\nlogdir=" + folder +
                      "\r\n[Ports]\r\nCOM1=" + device->linkPath().toUtf8() + "\r\n");
    }

    // The settings file replaced by a folder of its name: there, but unreadable.
    void makeSettingsAFolder() {
        ASSERT_TRUE(QFile::remove(settingsPath()));
        ASSERT_TRUE(QDir().mkdir(settingsPath()));
    }

    QString statusText() const { return form->MainStatusBar->PanelText(2); }
};

TEST_F(CardLog, CountsDisplayLinesOfWrappedEntriesAsTheLogShowsThem) {
    // Digits, blank-separated words and wide GBK characters wrap differently.
    const QStringList samples{
        QStringLiteral("1"),
        QStringLiteral(
            "6225880123456789012345678901234567890123456789012345678901234567890123456789"),
        QStringLiteral("NO.0001 ABCDEF GHIJKL MNOPQR STUVWX YZ 0123456789"),
        QStringLiteral("磁道数据磁道数据磁道数据磁道数据磁道数据"),
        QStringLiteral("=1234567890123456789"),
        // Blanks and tabs typed into a memo, and a line break pasted into one.
        QStringLiteral("12\t34\t56\t78\t90\t12\t34"),
        QStringLiteral("A                                                            B"),
        QStringLiteral("12\n34"),
    };
    int checks = 0;
    for (int entry = 0; LaidOutLines(form->Memo1) < kLineLimit + 300; ++entry) {
        logCard(samples.at(entry % samples.size()) + QString::number(entry));
        if (entry % 97 == 0) {
            ASSERT_EQ(form->LogDisplayLines(), LaidOutLines(form->Memo1))
                << "after entry " << entry;
            ++checks;
        }
    }
    EXPECT_EQ(form->LogDisplayLines(), LaidOutLines(form->Memo1));
    // Wrapping happened: far fewer entries than display lines.
    EXPECT_LT(form->Memo1->document()->blockCount(), LaidOutLines(form->Memo1) * 3 / 4);
    EXPECT_GT(checks, 5);
}

TEST_F(CardLog, ShowsEachNewEntryWholeAtTheBottom) {
    // The log repaints only its new lines: what the window shows must still
    // be the log's whole text, scrolled to its end, after every entry (short,
    // wrapped over lines, or made of paragraphs), once it scrolls too.
    const QStringList samples{
        QStringLiteral("1"),
        QStringLiteral("6225880123456789012345678901234567890123456789012345678901234"),
        QStringLiteral("12\n34"),
        QStringLiteral("磁道数据磁道数据磁道数据磁道数据"),
    };
    QWidget* view = form->Memo1->viewport();
    for (int entry = 0; entry < 60; ++entry) {
        SCOPED_TRACE(entry);
        logCard(samples.at(entry % samples.size()) + QString::number(entry));
        // What the window's repaint makes of it, and nothing else.
        QCoreApplication::sendPostedEvents(form.get(), QEvent::UpdateRequest);
        QScrollBar* bar = form->Memo1->verticalScrollBar();
        ASSERT_EQ(bar->value(), bar->maximum());
        QTextCursor end(form->Memo1->document());
        end.movePosition(QTextCursor::End);
        ASSERT_LE(form->Memo1->cursorRect(end).bottom(), view->height());
        const QPoint at = view->mapTo(form.get(), QPoint(0, 0));
        const QImage shown =
            form->screen()
                ->grabWindow(form->winId(), at.x(), at.y(), view->width(), view->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), fresh.size());
        // A line cut by the top edge blends a level or two differently when
        // scrolled there than when drawn there: a stale or missing line
        // differs by far more.
        int wrong = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor a = shown.pixelColor(x, y), b = fresh.pixelColor(x, y);
                if (qMax(qAbs(a.red() - b.red()),
                         qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue()))) > 16)
                    ++wrong;
            }
        }
        ASSERT_EQ(wrong, 0);
    }
}

TEST_F(CardLog, LogBelowTheLimitIsKeptAtTheNextWrite) {
    fillTo(kLineLimit - 1);
    const QStringList before = LogLines(form->Memo1);
    writeCard(QStringLiteral("77"));
    EXPECT_EQ(LogLines(form->Memo1), before + QStringList{QStringLiteral("磁道1卡号:77")});
    EXPECT_TRUE(savedLogs().isEmpty());
    // Nobody can undo in the read-only log: it keeps no history of its lines.
    EXPECT_EQ(form->Memo1->document()->availableUndoSteps(), 0);
}

// Both write handlers keep the log in size: typed data and data files.
struct WriterCase {
    const char* name;
    bool fromDataFile;
};
void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

class CardLogAtTheLimit : public CardLog, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(CardLogAtTheLimit, IsSavedThenEmptiedAtTheNextAcceptedChunk) {
    fillTo(kLineLimit);
    const QStringList before = LogLines(form->Memo1);
    if (GetParam().fromDataFile) {
        QFile data(dir.filePath(QStringLiteral("cards.dat")));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write("88\n");
        data.close();
        setTicked(form->tk2filename, true);
        boxes->answerNextFileDialog(data.fileName());
        click(form->tk2Sb);
        ASSERT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("88"));
    }
    writeCard(QStringLiteral("88"));

    EXPECT_EQ(LogLines(form->Memo1), QStringList{QStringLiteral("磁道1卡号:88")});
    EXPECT_EQ(form->Memo1->document()->availableUndoSteps(), 0);
    ASSERT_EQ(savedLogs().size(), 1);
    const QByteArray saved = ReadAll(dir.filePath(savedLogs().constFirst()));
    EXPECT_EQ(saved.count("\r\n"), before.size());
    EXPECT_TRUE(saved.startsWith(kTrack1Prefix));
    EXPECT_TRUE(saved.endsWith(kTrack1Prefix + before.constLast().mid(6).toLatin1() + "\r\n"));
    EXPECT_TRUE(boxes->texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Writers, CardLogAtTheLimit,
                         ::testing::Values(WriterCase{"TypedData", false},
                                           WriterCase{"DataFile", true}),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                             return std::string(info.param.name);
                         });

// A success at the last count of the wait, or in the late window after the
// timeout reset the device, logs its card under the same size rule.
class CardLogSuccessAfterTheWait : public CardLog, public ::testing::WithParamInterface<int> {};

TEST_P(CardLogSuccessAfterTheWait, IsSavedThenEmptiedBeforeTheCardIsLogged) {
    const int ticks = GetParam();
    fillTo(kLineLimit);
    const QStringList before = LogLines(form->Memo1);
    form->Track2Memo->setPlainText(QStringLiteral("5"));
    click(form->BitBtn3);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD write")));
    for (int i = 0; i < ticks; ++i) form->OpenTimerTimer();
    if (ticks > 20) {
        ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    } else {
        ASSERT_EQ(form->l_timer->text(), QString::number(ticks));
    }

    ASSERT_TRUE(deliver(QStringLiteral("1B7270")));

    EXPECT_EQ(LogLines(form->Memo1), QStringList{QStringLiteral("磁道1卡号:5")});
    ASSERT_EQ(savedLogs().size(), 1);
    EXPECT_EQ(ReadAll(dir.filePath(savedLogs().constFirst())).count("\r\n"), before.size());
    EXPECT_TRUE(boxes->texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ticks, CardLogSuccessAfterTheWait, ::testing::Values(20, 21),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param > 20 ? "InTheLateWindow"
                                                                : "AtCountTwenty");
                         });

TEST_F(CardLog, FailedAutomaticSaveKeepsTheLogAndIsRetriedAtTheNextChunk) {
    const QString missing = dir.filePath(QStringLiteral("not-yet"));
    pointLogDirAt(missing);
    fillTo(kLineLimit);
    const QStringList before = LogLines(form->Memo1);

    writeCard(QStringLiteral("1"));
    EXPECT_EQ(LogLines(form->Memo1), before + QStringList{QStringLiteral("磁道1卡号:1")});
    EXPECT_TRUE(boxes->texts().isEmpty());

    ASSERT_TRUE(QDir().mkpath(missing));
    writeCard(QStringLiteral("2"));
    EXPECT_EQ(LogLines(form->Memo1), QStringList{QStringLiteral("磁道1卡号:2")});
    const QStringList saved = QDir(missing).entryList({QStringLiteral("*.txt")}, QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(ReadAll(QDir(missing).filePath(saved.constFirst())).count("\r\n"), before.size() + 1);
    EXPECT_TRUE(boxes->texts().isEmpty());
}

// What stops the automatic save before the log empties, and the save that
// gets through once it is mended.
struct AutoSaveFailureCase {
    const char* name;
    bool settingsUnreadable;  // else the log folder lies under a regular file
    bool savedByButton;       // else by the automatic save at the next card
};
void PrintTo(const AutoSaveFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CardLogAutoSaveFailure : public CardLog,
                               public ::testing::WithParamInterface<AutoSaveFailureCase> {
  protected:
    // Makes saving fail. failingPath and reason (in the operator's words) are
    // what the status bar must name.
    void breakSaving() {
        if (GetParam().settingsUnreadable) {
            makeSettingsAFolder();
            failingPath = settingsPath();
            reason = QStringLiteral("这是文件夹,不是文件");
            return;
        }
        QFile plain(dir.filePath(QStringLiteral("plain")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        const QString folder = plain.fileName() + QStringLiteral("/logs");
        pointLogDirAt(folder);
        failingPath = folder + QLatin1Char('/');
        reason = QStringLiteral("路径中有一项不是文件夹");
    }

    void mendSaving() {
        if (GetParam().settingsUnreadable) {
            ASSERT_TRUE(QDir().rmdir(settingsPath()));
        }
        pointLogDirAt(dir.path());
    }

    bool warningShown() const {
        const QString text = statusText();
        return text.startsWith(kx518::texts::AutoSaveFailed() + failingPath) &&
               text.endsWith(QStringLiteral(": ") + reason);
    }

    const TemporaryHome home;
    QString failingPath;
    QString reason;
};

TEST_P(CardLogAutoSaveFailure, IsShownInTheStatusBarUntilASaveSucceeds) {
    breakSaving();
    fillTo(kLineLimit);
    const QStringList before = LogLines(form->Memo1);
    const QStringList cards{QStringLiteral("磁道1卡号:1"), QStringLiteral("磁道1卡号:2")};

    writeCard(QStringLiteral("1"));
    EXPECT_EQ(LogLines(form->Memo1), before + cards.mid(0, 1));
    EXPECT_TRUE(warningShown()) << statusText().toStdString();

    // A card operation took the panel meanwhile; the next failed try says it again.
    form->MainStatusBar->SetPanelText(2, QStringLiteral("写卡成功,显示的数据为下一张卡的数据"));
    writeCard(QStringLiteral("2"));
    EXPECT_EQ(LogLines(form->Memo1), before + cards);
    EXPECT_TRUE(warningShown()) << statusText().toStdString();
    EXPECT_TRUE(savedLogs().isEmpty());
    EXPECT_TRUE(home.savedLogs().isEmpty()) << "saved to the default folder";

    mendSaving();
    if (GetParam().savedByButton) {
        click(form->SpeedButton1);
        EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    } else {
        writeCard(QStringLiteral("3"));
        EXPECT_EQ(LogLines(form->Memo1), QStringList{QStringLiteral("磁道1卡号:3")});
    }
    EXPECT_TRUE(statusText().isEmpty()) << statusText().toStdString();
    ASSERT_EQ(savedLogs().size(), 1);
    EXPECT_EQ(ReadAll(dir.filePath(savedLogs().constFirst())).count("\r\n"), before.size() + 2);
    EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, CardLogAutoSaveFailure,
    ::testing::Values(AutoSaveFailureCase{"FolderUnderAFileThenNextCard", false, false},
                      AutoSaveFailureCase{"UnreadableSettingsThenSaveButton", true, true}),
    [](const ::testing::TestParamInfo<AutoSaveFailureCase>& info) {
        return std::string(info.param.name);
    });

// A save that gets through leaves a panel text other than the warning alone.
TEST_F(CardLog, SuccessfulSaveLeavesOtherStatusTextAlone) {
    form->MainStatusBar->SetPanelText(2, QStringLiteral("读卡成功,数据显示在对应磁道数据内容内"));
    fillTo(kLineLimit);
    writeCard(QStringLiteral("1"));
    EXPECT_EQ(LogLines(form->Memo1), QStringList{QStringLiteral("磁道1卡号:1")});
    EXPECT_EQ(statusText(), QStringLiteral("读卡成功,数据显示在对应磁道数据内容内"));
}

TEST_F(CardLog, ReadingNeverEmptiesTheLog) {
    fillTo(kLineLimit);
    const QStringList before = LogLines(form->Memo1);
    click(form->BitBtn1);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD read 1")));
    device->control(QStringLiteral("swipe 31323334 -"));
    ASSERT_TRUE(
        waitUntil([&] { return form->Track2Memo->toPlainText() == QStringLiteral("1234"); }));
    pump(50);
    EXPECT_EQ(LogLines(form->Memo1), before);
    EXPECT_TRUE(savedLogs().isEmpty());
}

TEST_F(CardLog, SaveWritesEveryLineInCodePage936WithCrLf) {
    setTicked(form->TK3CheckBox, true);
    form->Track3Memo->setPlainText(QStringLiteral("9876"));
    logCard(QStringLiteral("NO.0001"));
    // An entry wider than the log: its wrapping adds no line break.
    logCard(
        QStringLiteral("1234567890123456789012345678901234567890123456789012345678901234567890"));

    click(form->SpeedButton1);

    ASSERT_EQ(savedLogs().size(), 1);
    const QByteArray expected =
        kTrack1Prefix + "NO.0001\r\n" + kTrack2Prefix + "9876\r\n" + kTrack1Prefix +
        "1234567890123456789012345678901234567890123456789012345678901234567890\r\n" +
        kTrack2Prefix + "9876\r\n";
    EXPECT_EQ(ReadAll(dir.filePath(savedLogs().constFirst())).toHex(), expected.toHex());
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(form->LogDisplayLines(), 0);
    EXPECT_TRUE(boxes->texts().isEmpty());
}

TEST_F(CardLog, SavingAnEmptyLogGivesAnEmptyFile) {
    const QDateTime before = QDateTime::currentDateTime();
    click(form->SpeedButton1);
    ASSERT_EQ(savedLogs().size(), 1);
    const QString name = savedLogs().constFirst();
    EXPECT_EQ(QFileInfo(dir.filePath(name)).size(), 0);
    // Named after the moment: year first, numbers unpadded.
    EXPECT_TRUE(name.startsWith(QString::number(before.date().year()) +
                                QString::number(before.date().month())))
        << name.toStdString();
}

TEST_F(CardLog, TakenNameGetsASuffixAndTheOldFileStays) {
    // The names of this second and the next few are taken already.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int second = 0; second < 5; ++second) {
        const QDateTime when = now.addSecs(second);
        const QString name =
            QString::number(when.date().year()) + QString::number(when.date().month()) +
            QString::number(when.date().day()) + QString::number(when.time().hour()) +
            QString::number(when.time().minute()) + QString::number(when.time().second());
        QFile file(dir.filePath(name + QStringLiteral(".txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("taken");
        taken << name;
    }
    logCard(QStringLiteral("5"));
    click(form->SpeedButton1);

    QStringList fresh = savedLogs();
    for (const QString& name : taken) {
        EXPECT_EQ(ReadAll(dir.filePath(name + QStringLiteral(".txt"))), QByteArray("taken"))
            << name.toStdString();
        fresh.removeAll(name + QStringLiteral(".txt"));
    }
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_TRUE(fresh.constFirst().endsWith(QStringLiteral("-2.txt")))
        << fresh.constFirst().toStdString();
    EXPECT_TRUE(taken.contains(fresh.constFirst().chopped(6)));
    EXPECT_EQ(ReadAll(dir.filePath(fresh.constFirst())), kTrack1Prefix + "5\r\n");
}

TEST_F(CardLog, UnwritableFolderShowsTheErrorBoxAndKeepsTheLog) {
    const QString missing = dir.filePath(QStringLiteral("no-such-folder"));
    pointLogDirAt(missing);
    logCard(QStringLiteral("31"));

    ::testing::internal::CaptureStderr();
    click(form->SpeedButton1);
    ASSERT_TRUE(boxes->waitForBoxes(1));
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(boxes->boxNames(), QStringList{QStringLiteral("ErrorBox")});
    const QString text = boxes->texts().constFirst();
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    // The reason in the operator's words in the box, the system's on
    // standard error.
    EXPECT_TRUE(text.startsWith(QStringLiteral("无法创建文件“") + missing + QLatin1Char('/')))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(".txt”。文件或文件夹不存在"))) << text.toStdString();
    EXPECT_NE(err.find(("cannot create " + missing + "/").toStdString()), std::string::npos) << err;
    EXPECT_NE(err.find((".txt: " + reason).toStdString()), std::string::npos) << err;
    EXPECT_EQ(LogLines(form->Memo1), QStringList{QStringLiteral("磁道1卡号:31")});
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(CardLog, UnreadableSettingsFileShowsTheErrorBoxAndKeepsTheLog) {
    const TemporaryHome home;
    logCard(QStringLiteral("31"));
    makeSettingsAFolder();

    click(form->SpeedButton1);
    ASSERT_TRUE(boxes->waitForBoxes(1));

    EXPECT_EQ(boxes->boxNames(), QStringList{QStringLiteral("ErrorBox")});
    const QString text = boxes->texts().constFirst();
    EXPECT_TRUE(text.contains(settingsPath())) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("这是文件夹,不是文件"))) << text.toStdString();
    EXPECT_EQ(LogLines(form->Memo1), QStringList{QStringLiteral("磁道1卡号:31")});
    EXPECT_TRUE(savedLogs().isEmpty());
    EXPECT_TRUE(home.savedLogs().isEmpty()) << "saved to the default folder";
}

// A folder name typed on Linux is UTF-8, one typed on Windows code page 936.
TEST_F(CardLog, LogFolderNamedInUtf8OrCodePage936GetsTheSave) {
    struct Case {
        const char* name;
        QByteArray folderName;
    };
    const Case kCases[] = {
        {"UTF-8", QStringLiteral("卡号记录").toUtf8()},
        {"code page 936", QByteArray::fromHex("BFA8BAC5BCC7C2BC")},
    };
    const QString folder = dir.filePath(QStringLiteral("卡号记录"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        pointLogDirAtBytes(dir.path().toUtf8() + '/' + c.folderName);
        logCard(QString::fromLatin1(c.name));

        click(form->SpeedButton1);

        EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join('|').toStdString();
        const QStringList saved = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
        ASSERT_EQ(saved.size(), 1);
        EXPECT_EQ(ReadAll(QDir(folder).filePath(saved.constFirst())),
                  kTrack1Prefix + c.name + "\r\n");
        ASSERT_TRUE(QFile::remove(QDir(folder).filePath(saved.constFirst())));
    }
    EXPECT_TRUE(savedLogs().isEmpty());
}

TEST_F(CardLog, WithoutALogFolderSettingSavesGoToTheHomeFolder) {
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    writeSettings("[Settings]\r\ncomname=COM1\r\n[Ports]\r\nCOM1=" + device->linkPath().toUtf8() +
                  "\r\n");
    logCard(QStringLiteral("12"));

    click(form->SpeedButton1);
    qputenv("HOME", savedHome);

    const QStringList saved = QDir(home).entryList({QStringLiteral("*.txt")}, QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(ReadAll(QDir(home).filePath(saved.constFirst())), kTrack1Prefix + "12\r\n");
    EXPECT_TRUE(savedLogs().isEmpty());
}

TEST_F(CardLog, FolderLabelShowsWhereLogsGo) {
    EXPECT_EQ(form->Label4->text(),
              QStringLiteral("写入卡号信息:") + QDir::cleanPath(dir.path()) + QLatin1Char('/'));
}

}  // namespace
