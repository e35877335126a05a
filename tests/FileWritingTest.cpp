// Writing cards from data files against the simulated KX-518: one record per
// line and card until the file ends, for one track or both, beside a
// consecutive track, with failed writes, odd records and browse mishaps.

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "support/WindowFixture.h"

namespace {

using kx518test::WindowFixture;

const QString kNoFileChosen = QStringLiteral("没有选择文件名,请按浏览按钮选择文件名");
const QString kEmptyRecord = QStringLiteral("文件中无内容,请重新按浏览按钮选择文件名");
const QString kEmptyFile = QStringLiteral("文件无内容，请重试!");
const QString kFileError = QStringLiteral("文件读写错误，请重试!");
const QString kNoFileLabel = QStringLiteral("文件名");

QString RunFinishedHint(int count) {
    return QStringLiteral("写卡提示信息:") + QString::number(count) +
           QStringLiteral("次写成功,写卡完毕！");
}
QString TrackFinished(int track) {
    return QStringLiteral("磁道%1读文件写卡成功完成").arg(track);
}

QString Hex(const QByteArray& bytes) {
    return bytes.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(bytes.toHex().toUpper());
}

// A journal line of the simulator: the tracks written, as hex or "-".
QString Card(const QByteArray& track1, const QByteArray& track2) {
    return Hex(track1) + ' ' + Hex(track2);
}

QStringList LogLines(const QPlainTextEdit* log) {
    const QString text = log->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Whether this process holds the file open.
bool HeldOpen(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target) return true;
    }
    return false;
}

class FileWriting : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        kx518::ProtocolTiming().tick = std::chrono::seconds(60);
        openPort();
    }

    QString dataFile(const QString& name, const QByteArray& bytes) {
        const QString path = tempPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QCheckBox* trackBox(int track) const {
        return track == 1 ? form->TK2CheckBox : form->TK3CheckBox;
    }
    QCheckBox* fileBox(int track) const {
        return track == 1 ? form->tk2filename : form->tk3filename;
    }
    QPushButton* browseButton(int track) const { return track == 1 ? form->tk2Sb : form->tk3Sb; }
    QLabel* fileLabel(int track) const { return track == 1 ? form->tk2disp : form->tk3disp; }
    QPlainTextEdit* memo(int track) const {
        return track == 1 ? form->Track2Memo : form->Track3Memo;
    }

    // Ticks the track and its data-file box.
    void fileMode(int track) {
        setTicked(trackBox(track), true);
        setTicked(fileBox(track), true);
    }
    // Answers the browse dialog with path (a null path cancels it).
    void browse(int track, const QString& path) {
        if (path.isNull())
            boxes->cancelNextFileDialog();
        else
            boxes->answerNextFileDialog(path);
        click(browseButton(track));
    }

    // A second browse of the same track: the dialog is shown again with
    // its name field focused, where a selected file does not replace the
    // typed name, so the name is typed in as the operator types it. The
    // field's completion list may open as the name is typed and would take
    // the Return itself: it is closed first, as the operator's Escape would,
    // and the name is typed again for as long as the dialog is open.
    void browseAgain(int track, const QString& path) {
        QTimer typist;
        QObject::connect(&typist, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(window);
                if (dialog == nullptr || !dialog->isVisible()) continue;
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                name->selectAll();
                QTest::keyClicks(name, path);
                for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
                    if (completer->popup() && completer->popup()->isVisible())
                        completer->popup()->hide();
                }
                QTest::keyClick(name, Qt::Key_Return);
            }
        });
        typist.start(5);
        click(browseButton(track));
    }

    // Starts a run of card track 1 from path and has its first card written;
    // returns once the second record's frame is out.
    void writeFirstCardOf(const QString& path) {
        fileMode(1);
        browse(1, path);
        click(form->BitBtn3);
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 1));
        device->control(QStringLiteral("swipe"));
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 2));
    }

    // Commands sent since the last clearEvents, status polls left out.
    QStringList sent() const {
        QStringList commands = device->commands();
        commands.removeAll(QStringLiteral("status"));
        return commands;
    }
    int framesSent() const { return device->events(QStringLiteral("CMD write")).size(); }

    // Presses Write and swipes cards until the program stops sending frames;
    // returns the cards written.
    int writeUntilDone(int maxCards = 10) {
        click(form->BitBtn3);
        if (!form->OpenTimer->isActive()) return 0;  // nothing sent
        int cards = 0;
        while (cards < maxCards &&
               device->waitForEventCount(QStringLiteral("CMD write"), cards + 1)) {
            const int logged = LogLines(form->Memo1).size();
            device->control(QStringLiteral("swipe"));
            if (!device->waitForEventCount(QStringLiteral("WROTE"), cards + 1)) break;
            ++cards;
            // Judged once the card is logged; a running timer means the
            // next frame is on its way.
            if (!waitUntil([&] { return LogLines(form->Memo1).size() > logged; })) break;
            if (!form->OpenTimer->isActive()) break;
        }
        return cards;
    }

    // True when the program sends nothing for a while.
    bool staysQuiet() {
        const int before = device->events(QStringLiteral("RX ")).size();
        pump(150);
        return device->events(QStringLiteral("RX ")).size() == before;
    }
};

// --- One file, one card per record ---

struct RecordsCase {
    const char* name;
    QByteArray bytes;
    QList<QByteArray> records;
};
void PrintTo(const RecordsCase& c, std::ostream* os) {
    *os << c.name;
}

class FileWritingRecords : public FileWriting, public ::testing::WithParamInterface<RecordsCase> {};

TEST_P(FileWritingRecords, WritesEachRecordOnceThenFinishesTheTrack) {
    const RecordsCase& c = GetParam();
    const QString path = dataFile(QStringLiteral("cards.txt"), c.bytes);
    fileMode(1);
    browse(1, path);
    ASSERT_EQ(memo(1)->toPlainText().toLatin1(), c.records.constFirst());
    EXPECT_EQ(fileLabel(1)->text(), path);
    EXPECT_TRUE(fileLabel(1)->isVisible());
    device->clearEvents();

    EXPECT_EQ(writeUntilDone(), c.records.size());

    QStringList journal, log;
    for (const QByteArray& record : c.records) {
        journal << Card(record, {});
        log << QStringLiteral("磁道1卡号:") + QString::fromLatin1(record);
    }
    EXPECT_EQ(device->journal(), journal);
    EXPECT_EQ(LogLines(form->Memo1), log);
    EXPECT_EQ(framesSent(), c.records.size());
    EXPECT_EQ(form->st1->text(), RunFinishedHint(int(c.records.size())));
    EXPECT_EQ(form->MainStatusBar->PanelText(2), TrackFinished(1));
    EXPECT_FALSE(form->tk2filename->isChecked());
    EXPECT_FALSE(form->TK2CheckBox->isChecked());
    EXPECT_EQ(fileLabel(1)->text(), kNoFileLabel);
    EXPECT_FALSE(HeldOpen(path));
    EXPECT_FALSE(form->OpenTimer->isActive());
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    DataFile, FileWritingRecords,
    ::testing::Values(
        RecordsCase{"FinalLineEnd", "A001\nA002\nA003\n", {"A001", "A002", "A003"}},
        RecordsCase{"NoFinalLineEnd", "A001\nA002\nA003", {"A001", "A002", "A003"}},
        RecordsCase{"CrLfAndBlankPadding",
                    " \tA001  \r\n\tA 002\t\r\n  A003 \x01\r\n",
                    {"A001", "A 002", "A003"}},
        RecordsCase{"CtrlZAfterLine2",
                    "A001\nA002\n\x1A"
                    "A003\nA004\n",
                    {"A001", "A002"}},
        RecordsCase{"OneLine", "=123=", {"=123="}},
        RecordsCase{"BlankLineMidFile", "B0001\nB0002\n\nB0004\n", {"B0001", "B0002", "B0004"}},
        RecordsCase{"BlankLinesAtTheEnd", "D1\nD2\n\n \t\r\n\n", {"D1", "D2"}},
        RecordsCase{"LoneCrLineEnds", "C0001\rC0002\rC0003\r", {"C0001", "C0002", "C0003"}},
        RecordsCase{"MixedLineEnds", "M1\r\nM2\rM3\nM4", {"M1", "M2", "M3", "M4"}}),
    [](const ::testing::TestParamInfo<RecordsCase>& info) { return std::string(info.param.name); });

TEST_F(FileWriting, RecordBytesReachTheCardUnchanged) {
    // GBK text and bytes no code page maps may not be changed on the way
    // through the memo; a control byte inside a line is no card data and
    // stops the run at its line.
    const QByteArray gbk = QByteArray::fromHex("B4C5B5C030303031");
    const QByteArray unmapped = QByteArray::fromHex("41FFFE80FF42");
    const QByteArray innerTab = QByteArray::fromHex("4142094344");
    const QString path =
        dataFile(QStringLiteral("gbk.txt"), gbk + "\r\n" + unmapped + "\n" + innerTab + "\n");
    fileMode(1);
    browse(1, path);
    EXPECT_EQ(memo(1)->toPlainText(), QStringLiteral("磁道0001"));

    EXPECT_EQ(writeUntilDone(), 2);
    EXPECT_EQ(device->journal(), (QStringList{Card(gbk, {}), Card(unmapped, {})}));
    ASSERT_FALSE(LogLines(form->Memo1).isEmpty());
    EXPECT_EQ(LogLines(form->Memo1).constFirst(), QStringLiteral("磁道1卡号:磁道0001"));
    ASSERT_TRUE(boxes->waitForBoxes(1));
    EXPECT_TRUE(boxes->texts().constFirst().contains(path + QStringLiteral("第3行含有控制字符")));
    EXPECT_EQ(form->tk2file_step->text(), QStringLiteral("3"));
    EXPECT_FALSE(form->OperationArmed());
}

TEST_F(FileWriting, FailedWriteSendsTheSameRecordAgain) {
    const QString path = dataFile(QStringLiteral("cards.txt"), "R1\nR2\nR3\n");
    ASSERT_NO_FATAL_FAILURE(writeFirstCardOf(path));
    device->clearEvents();

    device->control(QStringLiteral("fail"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 1));
    EXPECT_EQ(sent(), (QStringList{QStringLiteral("reset"), QStringLiteral("write 5232 -")}));
    EXPECT_EQ(memo(1)->toPlainText(), QStringLiteral("R2"));
    EXPECT_EQ(form->st1->text(), QStringLiteral("写卡提示信息:写卡错误，请重新刷卡！"));
    EXPECT_TRUE(form->OpenTimer->isActive());

    for (int card = 0; card < 2; ++card) {
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), card + 1));
        device->control(QStringLiteral("swipe"));
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), card + 1));
    }
    ASSERT_TRUE(waitUntil([&] { return form->st1->text() == RunFinishedHint(3); }));
    EXPECT_EQ(device->journal(), (QStringList{Card("R1", {}), Card("R2", {}), Card("R3", {})}));
    EXPECT_EQ(LogLines(form->Memo1).size(), 3);
}

// --- Two tracks ---

struct TwoFilesCase {
    const char* name;
    int track1Lines;
    int track2Lines;
};
void PrintTo(const TwoFilesCase& c, std::ostream* os) {
    *os << c.name;
}

class FileWritingTwoFiles : public FileWriting,
                            public ::testing::WithParamInterface<TwoFilesCase> {};

TEST_P(FileWritingTwoFiles, ShorterFileFinishesFirstAndTheOtherGoesOnAlone) {
    const TwoFilesCase& c = GetParam();
    QByteArray first, second;
    for (int line = 1; line <= c.track1Lines; ++line)
        first += "1" + QByteArray::number(line) + "\n";
    for (int line = 1; line <= c.track2Lines; ++line)
        second += "2" + QByteArray::number(line) + "\n";
    const QString firstPath = dataFile(QStringLiteral("t1.txt"), first);
    const QString secondPath = dataFile(QStringLiteral("t2.txt"), second);
    fileMode(1);
    fileMode(2);
    browse(1, firstPath);
    browse(2, secondPath);
    device->clearEvents();

    const int cards = qMax(c.track1Lines, c.track2Lines);
    EXPECT_EQ(writeUntilDone(), cards);

    QStringList journal, log;
    for (int card = 1; card <= cards; ++card) {
        const QByteArray t1 = card <= c.track1Lines ? "1" + QByteArray::number(card) : QByteArray();
        const QByteArray t2 = card <= c.track2Lines ? "2" + QByteArray::number(card) : QByteArray();
        journal << Card(t1, t2);
        if (!t1.isEmpty()) log << QStringLiteral("磁道1卡号:") + QString::fromLatin1(t1);
        if (!t2.isEmpty()) log << QStringLiteral("磁道2卡号:") + QString::fromLatin1(t2);
    }
    EXPECT_EQ(device->journal(), journal);
    EXPECT_EQ(LogLines(form->Memo1), log);
    EXPECT_EQ(framesSent(), cards);
    // Track 1 moves on first, so at equal lengths track 2 finishes last.
    const int longer = c.track1Lines > c.track2Lines ? 1 : 2;
    EXPECT_EQ(form->MainStatusBar->PanelText(2), TrackFinished(longer));
    EXPECT_EQ(form->st1->text(), RunFinishedHint(cards));
    EXPECT_FALSE(HeldOpen(firstPath));
    EXPECT_FALSE(HeldOpen(secondPath));
    EXPECT_TRUE(staysQuiet());
}

INSTANTIATE_TEST_SUITE_P(DataFile, FileWritingTwoFiles,
                         ::testing::Values(TwoFilesCase{"Track2Shorter", 3, 2}),
                         [](const ::testing::TestParamInfo<TwoFilesCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FileWriting, FileDrivesAMixedRunWithAConsecutiveTrack) {
    const QString path = dataFile(QStringLiteral("t1.txt"), "F1\nF2\nF3\n");
    fileMode(1);
    browse(1, path);
    setTicked(form->TK3CheckBox, true);
    form->Track3Memo->setPlainText(QStringLiteral("0098"));
    setTicked(form->TK3AutoIncCheckBox, true);
    form->TK3StepEdit->setText(QStringLiteral("1"));
    // The run length of consecutive writing has no say here: the file ends the run.
    form->WriteCountEdit->setText(QStringLiteral("1"));
    device->clearEvents();

    click(form->BitBtn3);
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 1));
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 2));
    device->control(QStringLiteral("fail"));  // card 2 fails once
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 3));
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 4));
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("WROTE"), 3));
    ASSERT_TRUE(waitUntil([&] { return form->MainStatusBar->PanelText(2) == TrackFinished(1); }));
    EXPECT_TRUE(staysQuiet());

    EXPECT_EQ(device->journal(),
              (QStringList{Card("F1", "0098"), Card("F2", "0099"), Card("F3", "0100")}));
    EXPECT_EQ(LogLines(form->Memo1),
              (QStringList{QStringLiteral("磁道1卡号:F1"), QStringLiteral("磁道2卡号:0098"),
                           QStringLiteral("磁道1卡号:F2"), QStringLiteral("磁道2卡号:0099"),
                           QStringLiteral("磁道1卡号:F3"), QStringLiteral("磁道2卡号:0100")}));
    // Three cards and one failure: one frame each, no more.
    EXPECT_EQ(framesSent(), 4);
    EXPECT_EQ(device->events(QStringLiteral("CMD reset")).size(), 1);
    EXPECT_EQ(form->Track3Memo->toPlainText(), QStringLiteral("0101"));
    EXPECT_EQ(form->st1->text(), RunFinishedHint(3));
    EXPECT_FALSE(form->OpenTimer->isActive());
}

// --- Browsing ---

struct BrowseCase {
    const char* name;
    QByteArray content;  // written to the file unless missing
    bool missing;
    bool cancelAfterGoodBrowse;
    const char* special;      // "fifo" or "device", chosen instead of a file (a folder
                              // chosen in the dialog opens it instead)
    const char* boxAtBrowse;  // nullptr: none
};
void PrintTo(const BrowseCase& c, std::ostream* os) {
    *os << c.name;
}

class FileWritingBrowse : public FileWriting, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(FileWritingBrowse, LeavesNoFileChosenAndWriteAsksForOne) {
    const BrowseCase& c = GetParam();
    QString path = c.missing ? tempPath(QStringLiteral("missing.txt"))
                             : dataFile(QStringLiteral("f.txt"), c.content);
    if (c.special != nullptr && qstrcmp(c.special, "fifo") == 0) {
        // Reading one would wait for a writer that never comes.
        path = tempPath(QStringLiteral("fifo"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (c.special != nullptr) {
        path = QStringLiteral("/dev/zero");
    }
    fileMode(1);
    if (c.cancelAfterGoodBrowse) {
        browse(1, path);
        ASSERT_EQ(fileLabel(1)->text(), path);
        browse(1, QString());
    } else {
        browse(1, path);
    }
    const QStringList expectedBoxes =
        c.boxAtBrowse ? QStringList{QString::fromUtf8(c.boxAtBrowse)} : QStringList();
    EXPECT_EQ(boxes->texts(), expectedBoxes);
    EXPECT_EQ(fileLabel(1)->text(), kNoFileLabel);
    EXPECT_FALSE(fileLabel(1)->isVisible());
    boxes->clear();
    device->clearEvents();

    click(form->BitBtn3);
    pump(100);
    EXPECT_EQ(boxes->texts(), QStringList{kNoFileChosen});
    EXPECT_TRUE(device->events(QStringLiteral("RX ")).isEmpty());
    EXPECT_FALSE(form->OpenTimer->isActive());
}

INSTANTIATE_TEST_SUITE_P(
    DataFile, FileWritingBrowse,
    ::testing::Values(BrowseCase{"EmptyFile", "", false, false, nullptr, "文件无内容，请重试!"},
                      BrowseCase{"CtrlZFirst",
                                 "\x1A"
                                 "A1\n",
                                 false, false, nullptr, "文件无内容，请重试!"},
                      BrowseCase{"OnlyBlankLines", "\n \r\n\t\n", false, false, nullptr,
                                 "文件无内容，请重试!"},
                      BrowseCase{"MissingFile", "", true, false, nullptr, "文件读写错误，请重试!"},
                      BrowseCase{"Fifo", "", false, false, "fifo", "文件读写错误，请重试!"},
                      BrowseCase{"Device", "", false, false, "device", "文件读写错误，请重试!"},
                      BrowseCase{"Cancelled", "A1\n", false, true, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<BrowseCase>& info) { return std::string(info.param.name); });

TEST_F(FileWriting, NewBrowseClosesTheFileItReplaces) {
    const QString first = dataFile(QStringLiteral("a.txt"), "A1\nA2\n");
    const QString second = dataFile(QStringLiteral("b.txt"), "B1\n");
    fileMode(1);
    browse(1, first);
    EXPECT_TRUE(HeldOpen(first));
    browseAgain(1, second);
    EXPECT_FALSE(HeldOpen(first));
    EXPECT_EQ(memo(1)->toPlainText(), QStringLiteral("B1"));
    setTicked(form->tk2filename, false);
    EXPECT_FALSE(HeldOpen(second));
}

// --- Records the builder refuses ---

TEST_F(FileWriting, RecordTooLongForTheSendBufferIsNeverSent) {
    // Frame: 1B 74, record, 1D, 1B 5C: a 296-byte record fills the 301-byte buffer.
    const QByteArray fits(296, 'F');
    const QByteArray tooLong(297, 'L');
    const QString path = dataFile(QStringLiteral("long.txt"), fits + "\n" + tooLong + "\nAFTER\n");
    fileMode(1);
    browse(1, path);
    device->clearEvents();

    EXPECT_EQ(writeUntilDone(), 1);
    EXPECT_EQ(device->journal(), QStringList{Card(fits, {})});
    EXPECT_EQ(framesSent(), 1);
    EXPECT_TRUE(device->events(QStringLiteral("UNKNOWN")).isEmpty());
    ASSERT_EQ(boxes->texts().size(), 1);
    EXPECT_TRUE(boxes->texts().constFirst().contains(QStringLiteral("太长")))
        << boxes->texts().constFirst().toStdString();
    EXPECT_EQ(memo(1)->toPlainText().toLatin1(), tooLong);
    EXPECT_FALSE(form->OpenTimer->isActive());
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    EXPECT_TRUE(staysQuiet());
}

TEST_F(FileWriting, RecordTooLongAtThePressSendsNothing) {
    const QString path = dataFile(QStringLiteral("long.txt"), QByteArray(400, '7') + "\n");
    fileMode(1);
    browse(1, path);
    device->clearEvents();

    click(form->BitBtn3);
    pump(100);
    ASSERT_EQ(boxes->texts().size(), 1);
    EXPECT_TRUE(boxes->texts().constFirst().contains(QStringLiteral("太长")));
    EXPECT_TRUE(device->events(QStringLiteral("RX ")).isEmpty());
    EXPECT_EQ(memo(1)->toPlainText().size(), 400);
}

TEST_F(FileWriting, RecordOfBytesTheMemoCannotShowIsStillACard) {
    // A lone lead byte of a double-byte character shows as nothing readable,
    // yet it is a record of its own.
    const QString path = dataFile(QStringLiteral("lead.txt"), "\x81\nE2\n");
    fileMode(1);
    browse(1, path);
    device->clearEvents();

    EXPECT_EQ(writeUntilDone(), 2);
    EXPECT_EQ(device->journal(), (QStringList{Card("\x81", {}), Card("E2", {})}));
    EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join('|').toStdString();
}

// A file changed under a run: nothing cut short or spliced from two versions
// may reach a card, and the end of a file cut short is no success.
struct ChangedFileCase {
    const char* name;
    void (*change)(const QString& path);
};
void PrintTo(const ChangedFileCase& c, std::ostream* os) {
    *os << c.name;
}

void Rewrite(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // A rewrite within the clock's granularity would keep the time stamp;
    // an editor's save comes much later than the browse.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                 QFileDevice::FileModificationTime));
}

class FileWritingChangedFile : public FileWriting,
                               public ::testing::WithParamInterface<ChangedFileCase> {};

TEST_P(FileWritingChangedFile, StopsTheRunAndNamesTheFile) {
    const QString path = dataFile(QStringLiteral("run.txt"), "R0001\nR0002\nR0003\nR0004\n");
    ASSERT_NO_FATAL_FAILURE(writeFirstCardOf(path));

    GetParam().change(path);
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(boxes->waitForBoxes(1));
    EXPECT_TRUE(staysQuiet());

    ASSERT_EQ(boxes->texts().size(), 1);
    EXPECT_TRUE(boxes->texts().constFirst().contains(path))
        << boxes->texts().constFirst().toStdString();
    EXPECT_EQ(device->journal(), (QStringList{Card("R0001", {}), Card("R0002", {})}));
    EXPECT_EQ(framesSent(), 2);
    EXPECT_EQ(LogLines(form->Memo1).size(), 2);
    EXPECT_NE(form->st1->text(), RunFinishedHint(2));
    EXPECT_FALSE(form->OpenTimer->isActive());
    EXPECT_EQ(fileLabel(1)->text(), kNoFileLabel);

    // Write now asks for the file to be chosen again.
    boxes->clear();
    click(form->BitBtn3);
    EXPECT_EQ(boxes->texts(), QStringList{kNoFileChosen});
    EXPECT_EQ(framesSent(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    DataFile, FileWritingChangedFile,
    ::testing::Values(
        ChangedFileCase{"CutShort", [](const QString& path) { Rewrite(path, "R0001\nR00"); }},
        ChangedFileCase{"RewrittenSameLength",
                        [](const QString& path) { Rewrite(path, "X0001\nX0002\nX0003\nX0004\n"); }},
        ChangedFileCase{"ReplacedByRename",
                        [](const QString& path) {
                            const QString other = path + QStringLiteral(".new");
                            QFile file(other);
                            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                            file.write("N0001\nN0002\nN0003\nN0004\n");
                            file.close();
                            ASSERT_EQ(::rename(QFile::encodeName(other).constData(),
                                               QFile::encodeName(path).constData()),
                                      0);
                        }}),
    [](const ::testing::TestParamInfo<ChangedFileCase>& info) {
        return std::string(info.param.name);
    });

// A browse during the wait calls the run off: the device is reset, and a
// card swiped then is not written with a record of the old file.
TEST_F(FileWriting, BrowseDuringTheWaitCallsTheRunOff) {
    const QString path = dataFile(QStringLiteral("c.txt"), "C1\nC2\n");
    fileMode(1);
    browse(1, path);
    click(form->BitBtn3);
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 1));
    device->clearEvents();
    browse(1, QString());

    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    device->control(QStringLiteral("swipe"));
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("NOSWIPE")));
    EXPECT_EQ(sent(), QStringList{QStringLiteral("reset")});
    EXPECT_TRUE(boxes->texts().isEmpty());
    EXPECT_FALSE(form->OpenTimer->isActive());
    EXPECT_EQ(form->l_timer->text(), QStringLiteral("00"));
    EXPECT_TRUE(device->journal().isEmpty());
}

// A run stopped after record 12 goes on at record 13: the start record
// field shows the line whole, takes any line number typed, 0 and lines of
// ten and more included, and a browse of the same file goes on there.
TEST_F(FileWriting, StartRecordFieldKeepsAnyLineAndTheBrowseGoesOnThere) {
    QByteArray records;
    for (int n = 1; n <= 20; ++n) records += "R" + QByteArray::number(n) + "\n";
    const QString path = dataFile(QStringLiteral("twenty.txt"), records);
    fileMode(1);
    browse(1, path);
    click(form->BitBtn3);
    for (int card = 1; card <= 12; ++card) {
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), card));
        device->control(QStringLiteral("swipe"));
        ASSERT_TRUE(waitUntil([&] { return LogLines(form->Memo1).size() == card; }));
    }
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 13));
    click(form->ToolButton3);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    EXPECT_EQ(form->tk2file_step->text(), QStringLiteral("13"));
    EXPECT_TRUE(form->tk2file_step->isEnabled());

    browseAgain(1, path);
    EXPECT_EQ(memo(1)->toPlainText(), QStringLiteral("R13"));
    device->clearEvents();
    click(form->BitBtn3);
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 1));
    EXPECT_EQ(sent().value(0), QStringLiteral("write 523133 -"));

    // Typed: the field takes every digit; a browse goes on at the line.
    click(form->ToolButton3);
    for (const auto& [typed, first] :
         {std::pair<QString, QString>{QStringLiteral("10"), QStringLiteral("R10")},
          {QStringLiteral("0"), QStringLiteral("R1")},
          {QStringLiteral("20"), QStringLiteral("R20")}}) {
        SCOPED_TRACE(typed.toStdString());
        form->tk2file_step->selectAll();
        QTest::keyClicks(form->tk2file_step, typed);
        EXPECT_EQ(form->tk2file_step->text(), typed);
        browseAgain(1, path);
        EXPECT_EQ(memo(1)->toPlainText(), first);
    }
}

}  // namespace
