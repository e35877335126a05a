// The card records' life on the disk, without a window: the ledger that is
// removed or replaced under the program, saves that are never made twice,
// the start that is killed while its list is up, and files too large or
// shaped wrong to be card records.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

#include "device/Cp936.h"
#include "operations/CardDisk.h"
#include "operations/CardLedger.h"
#include "operations/CardLogRules.h"
#include "operations/CardRecovery.h"
#include "operations/CardTexts.h"

namespace kx518 {
namespace {

QString Entry(int number) {
    return texts::LogEntry(1, QStringLiteral("NO.%1").arg(number, 4, 10, QLatin1Char('0')));
}

class CardRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(Logs()));
    }
    QString Path() const { return m_dir.filePath(QStringLiteral("kx518-cards.ledger")); }
    QString Logs() const { return m_dir.filePath(QStringLiteral("logs")); }
    LogFolderChoice Folder() const { return {Logs(), std::nullopt}; }
    LedgerRecovery Recover(CardLedger& ledger) const {
        return RecoverLedger(ledger, Folder(), QDateTime(QDate(2026, 12, 1), QTime(9, 0)),
                             MaybeWrittenFileBytes);
    }
    // Every file of the log folder, and each one's lines.
    QMap<QString, QStringList> Files() const {
        QMap<QString, QStringList> files;
        for (const QFileInfo& info : QDir(Logs()).entryInfoList(QDir::Files)) {
            QFile file(info.filePath());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files[info.fileName()] =
                FromCp936(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return files;
    }
    // The lines of the saved logs (the .txt files).
    QStringList Logged() const {
        QStringList lines;
        const QMap<QString, QStringList> files = Files();
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            if (file.key().endsWith(QStringLiteral(".txt"))) lines << file.value();
        }
        return lines;
    }
    // A card sent and written, and one sent.
    void WriteTwo(CardLedger& ledger) {
        std::uint64_t first = 0, second = 0;
        ASSERT_TRUE(ledger.Sent({Entry(1)}, &first).ok());
        ASSERT_TRUE(ledger.Written(first).ok());
        ASSERT_TRUE(ledger.Sent({Entry(2)}, &second).ok());
        ASSERT_TRUE(ledger.Settle().ok());
    }

    QTemporaryDir m_dir;
};

// A disk whose folder takes no new names (read-only, full of inodes): what
// exists can still be appended to.
class NoNewNames : public CardDisk {
  public:
    int Open(const QByteArray& path, int flags, mode_t mode, int* fd) override {
        if ((flags & O_CREAT) != 0) return EROFS;
        return CardDisk::Open(path, flags, mode, fd);
    }
    int Rename(const QByteArray&, const QByteArray&) override { return EROFS; }
};

TEST_F(CardRecords, ARemovedLedgerStopsTheNextRecordAndItsCardsGoIntoANewOne) {
    CardLedger ledger(Path());
    LedgerContents found;
    ASSERT_TRUE(ledger.Open(&found).ok());
    ASSERT_NO_FATAL_FAILURE(WriteTwo(ledger));

    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        ASSERT_EQ(::unlink(QFile::encodeName(Path()).constData()), 0);
        if (replaced) {
            QFile other(Path());
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("an old copy put back\n");
        }
        std::uint64_t card = 0;
        const Outcome refused = ledger.Sent({Entry(3)}, &card);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.failure().reason, texts::LedgerNotItself(true));
        // The new ledger holds what the old one did; the next record goes on.
        CardLedger copy(Path());
        LedgerContents again;
        ASSERT_TRUE(copy.Open(&again).ok());
        EXPECT_EQ(copy.UnsavedCards(), QList<QStringList>{{Entry(1)}});
        EXPECT_EQ(copy.OpenCards(), QList<QStringList>{{Entry(2)}});
        EXPECT_TRUE(again.asideTo.isEmpty());
        EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("*.replaced-*")}).size(),
                  replaced ? 1 : 0);
    }
    std::uint64_t card = 0;
    EXPECT_TRUE(ledger.Sent({Entry(3)}, &card).ok());
}

// A save is a record appended: when the ledger cannot be written anew
// afterwards (its folder read-only), the cards stay saved, once.
TEST_F(CardRecords, SavedCardsStaySavedWhenTheLedgerCannotBeWrittenAnew) {
    {
        CardLedger ledger(Path());
        LedgerContents found;
        ASSERT_TRUE(ledger.Open(&found).ok());
        ASSERT_NO_FATAL_FAILURE(WriteTwo(ledger));
        QString savedTo;
        ASSERT_TRUE(
            ledger.SaveWritten(Logs(), QDateTime::currentDateTime(), LogFileName, &savedTo).ok());
        NoNewNames readOnly;
        SetCardDiskForTesting(&readOnly);
        EXPECT_FALSE(ledger.Compact().ok());
        SetCardDiskForTesting(nullptr);
    }
    CardLedger next(Path());
    const LedgerRecovery recovery = Recover(next);
    EXPECT_TRUE(recovery.written.isEmpty());
    EXPECT_EQ(Logged(), QStringList{Entry(1)});
}

// A start killed while its list of cards that may be written is up: the
// next start shows the same file again, and makes no second one.
TEST_F(CardRecords, AStartKilledWhileItsListIsUpListsFromTheSameFile) {
    {
        CardLedger ledger(Path());
        LedgerContents found;
        ASSERT_TRUE(ledger.Open(&found).ok());
        ASSERT_NO_FATAL_FAILURE(WriteTwo(ledger));
    }
    QString listed;
    {
        CardLedger start(Path());
        const LedgerRecovery recovery = Recover(start);
        ASSERT_EQ(recovery.lists.size(), 1U);
        listed = recovery.lists.front().path;
    }  // killed before the operator read it
    CardLedger again(Path());
    const LedgerRecovery recovery = Recover(again);
    ASSERT_EQ(recovery.lists.size(), 1U);
    EXPECT_EQ(recovery.lists.front().path, listed);
    EXPECT_EQ(recovery.lists.front().cards, QList<QStringList>{{Entry(2)}});
    EXPECT_FALSE(recovery.lists.front().told);
    EXPECT_EQ(Files().size(), 2);  // the saved log and the one list
    ASSERT_TRUE(again.Told(recovery.lists.front().id).ok());

    // Read of, its card stays in doubt: told again from the same file, until
    // a check settles it.
    {
        CardLedger told(Path());
        const LedgerRecovery next = Recover(told);
        ASSERT_EQ(next.lists.size(), 1U);
        EXPECT_TRUE(next.lists.front().told);
        EXPECT_EQ(next.lists.front().path, listed);
        EXPECT_EQ(Files().size(), 2);
        ASSERT_EQ(told.InDoubt().size(), 1);
        ASSERT_TRUE(told.FoundNotWritten(told.InDoubt().front().card).ok());
    }
    CardLedger after(Path());
    EXPECT_TRUE(Recover(after).lists.empty());
    EXPECT_TRUE(after.InDoubt().isEmpty());
}

// A file cut short by a kill after its announcement is removed, and its
// cards are saved once, elsewhere.
TEST_F(CardRecords, AnAnnouncedSaveCutShortIsRemovedAndItsCardsSavedAgain) {
    class CutAfterAnnouncement : public CardDisk {
      public:
        bool cut = false;
        int Write(int fd, const char* data, size_t size, size_t* done) override {
            // The log file's bytes (not the ledger's records) stop half way.
            struct stat info {};
            if (!cut && ::fstat(fd, &info) == 0 && info.st_size == 0 && size > 4) {
                cut = true;
                CardDisk::Write(fd, data, size / 2, done);
                return EIO;
            }
            return CardDisk::Write(fd, data, size, done);
        }
        int Remove(const QByteArray&) override { return EIO; }  // and it stays
    } disk;
    {
        CardLedger ledger(Path());
        LedgerContents found;
        ASSERT_TRUE(ledger.Open(&found).ok());
        ASSERT_NO_FATAL_FAILURE(WriteTwo(ledger));
        SetCardDiskForTesting(&disk);
        QString savedTo;
        EXPECT_FALSE(
            ledger.SaveWritten(Logs(), QDateTime::currentDateTime(), LogFileName, &savedTo).ok());
        SetCardDiskForTesting(nullptr);
        EXPECT_TRUE(disk.cut);
    }
    ASSERT_EQ(Files().size(), 1);  // half a log
    CardLedger next(Path());
    const LedgerRecovery recovery = Recover(next);
    ASSERT_FALSE(recovery.writtenTo.isEmpty());
    EXPECT_EQ(Logged(), QStringList{Entry(1)});
}

// Files too large to be card records are put aside unread, at once.
TEST_F(CardRecords, FilesTooLargeToBeCardRecordsArePutAsideUnread) {
    {
        QFile huge(Path());
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write("KX518 card ledger 1\n");
        ASSERT_TRUE(huge.resize(1LL << 30));  // sparse: costs no disk
    }
    CardLedger ledger(Path());
    LedgerContents found;
    ASSERT_TRUE(ledger.Open(&found).ok());
    EXPECT_FALSE(found.asideTo.isEmpty());
    EXPECT_TRUE(QFile::exists(found.asideTo));
    EXPECT_EQ(QFileInfo(Path()).size(), 20);  // a new ledger

    const QString journal = m_dir.filePath(QLatin1String(kOldJournalName));
    {
        QFile huge(journal);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write((Entry(1) + '\n').toUtf8());
        ASSERT_TRUE(huge.resize(300LL << 20));
    }
    const JournalRecovery recovered = RecoverOldJournal(journal, Folder());
    EXPECT_EQ(recovered.entries, 0);
    EXPECT_FALSE(recovered.tooLarge.isEmpty());
    EXPECT_TRUE(QFile::exists(recovered.asideTo));
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_TRUE(Files().isEmpty());
}

// An old journal's line is a card only in the shape of a log entry; the rest
// is kept aside as damage, never saved.
TEST_F(CardRecords, AnOldJournalGivesOnlyLinesShapedAsLogEntries) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList cards;
        int damaged;
    };
    const QByteArray good =
        (Entry(1) + '\n' + texts::LogEntry(2, QStringLiteral("9876")) + '\n').toUtf8();
    const Case cases[] = {
        {"entries", good, {Entry(1), texts::LogEntry(2, QStringLiteral("9876"))}, 0},
        {"a torn last line",
         good + Entry(3).toUtf8().left(9),
         {Entry(1), texts::LogEntry(2, QStringLiteral("9876"))},
         0},
        {"random bytes", QByteArray::fromHex("00ff13e7a5b20a5d8c0a7f7f0a"), {}, 3},
        {"a control byte", (Entry(1) + QChar(0x07) + '\n').toUtf8(), {}, 1},
        {"not UTF-8",
         QByteArray("\xe7\xa3\x81\xe9\x81\x93"
                    "1\xff:1\n"),
         {},
         1},
        {"no prefix", "NO.0001\n", {}, 1},
        {"a line longer than any card",
         (Entry(1) + QString(2000, QLatin1Char('7')) + '\n').toUtf8() + good,
         {Entry(1), texts::LogEntry(2, QStringLiteral("9876"))},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString journal = m_dir.filePath(QLatin1String(kOldJournalName));
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        for (const QFileInfo& info : QDir(Logs()).entryInfoList(QDir::Files))
            QFile::remove(info.filePath());

        const JournalRecovery recovered = RecoverOldJournal(journal, Folder());
        EXPECT_FALSE(recovered.failure) << recovered.failure->Line().toStdString();
        EXPECT_EQ(recovered.damagedLines, c.damaged);
        QStringList saved;
        for (const QStringList& lines : Files()) saved << lines;
        EXPECT_EQ(saved, c.cards);
        // Damage is kept for whoever looks; a clean journal goes.
        EXPECT_EQ(!recovered.asideTo.isEmpty(), c.damaged > 0);
        EXPECT_FALSE(QFile::exists(journal));
    }
}

// A FIFO where the ledger should be is refused as what it is, at once.
TEST_F(CardRecords, AFifoInTheLedgersPlaceIsRefusedForWhatItIs) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path()).constData(), 0600), 0);
    CardLedger ledger(Path());
    LedgerContents found;
    const Outcome opened = ledger.Open(&found);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.failure().reason, texts::NotARegularFile());
    std::uint64_t card = 0;
    EXPECT_FALSE(ledger.Sent({Entry(1)}, &card).ok());
}

}  // namespace
}  // namespace kx518

namespace kx518 {
namespace {

// The check's records ("found written", "found not written") across kills
// and restarts: a card found written is saved once and never in doubt
// again; a card found not written is in no log; nothing settles twice.
TEST_F(CardRecords, ACheckSettlesEachCardOnceAcrossKillsAndRestarts) {
    {
        CardLedger ledger(Path());
        LedgerContents found;
        ASSERT_TRUE(ledger.Open(&found).ok());
        std::uint64_t card = 0;
        for (int n = 1; n <= 3; ++n) ASSERT_TRUE(ledger.Sent({Entry(n)}, &card).ok());
        ASSERT_TRUE(ledger.Settle().ok());
    }  // killed with three cards in doubt
    std::uint64_t first = 0, second = 0;
    {
        CardLedger start(Path());
        const LedgerRecovery recovery = Recover(start);
        ASSERT_EQ(recovery.lists.size(), 1U);
        ASSERT_TRUE(start.Told(recovery.lists.front().id).ok());
        const QList<CardInDoubt> doubt = start.InDoubt();
        ASSERT_EQ(doubt.size(), 3);
        EXPECT_EQ(doubt.at(0).entries, QStringList{Entry(1)});
        first = doubt.at(0).card;
        second = doubt.at(1).card;
        ASSERT_TRUE(start.FoundWritten(first).ok());
        ASSERT_TRUE(start.FoundNotWritten(second).ok());
        // Settled once: neither record again.
        EXPECT_FALSE(start.FoundWritten(first).ok());
        EXPECT_FALSE(start.FoundNotWritten(first).ok());
        EXPECT_FALSE(start.FoundWritten(second).ok());
        EXPECT_EQ(start.UnsavedLines(), QStringList{Entry(1)});
    }  // killed before the found card's save
    {
        CardLedger again(Path());
        const LedgerRecovery recovery = Recover(again);
        // The card found written is saved as written cards are; the third
        // stays in doubt, told from the same list.
        EXPECT_EQ(recovery.written, QStringList{Entry(1)});
        EXPECT_EQ(Logged(), QStringList{Entry(1)});
        ASSERT_EQ(recovery.lists.size(), 1U);
        EXPECT_EQ(recovery.lists.front().cards, QList<QStringList>{{Entry(3)}});
        EXPECT_EQ(Files().size(), 2);  // the saved log and the one list
        ASSERT_EQ(again.InDoubt().size(), 1);
        EXPECT_FALSE(again.FoundWritten(first).ok());
        EXPECT_FALSE(again.FoundNotWritten(second).ok());
        ASSERT_TRUE(again.FoundWritten(again.InDoubt().front().card).ok());
    }
    CardLedger after(Path());
    const LedgerRecovery recovery = Recover(after);
    EXPECT_TRUE(recovery.lists.empty());
    EXPECT_TRUE(after.InDoubt().isEmpty());
    QStringList logged = Logged();
    logged.sort();
    EXPECT_EQ(logged, (QStringList{Entry(1), Entry(3)}));
    // The ledger written anew by that start holds nothing of them.
    CardLedger last(Path());
    EXPECT_TRUE(Recover(last).written.isEmpty());
    EXPECT_EQ(Logged().size(), 2);
}

// Another place's ledger is not checked: its cards, once told, are let go
// to their list and never told again.
TEST_F(CardRecords, AListToldAndLetGoIsNeverToldAgain) {
    {
        CardLedger ledger(Path());
        LedgerContents found;
        ASSERT_TRUE(ledger.Open(&found).ok());
        ASSERT_NO_FATAL_FAILURE(WriteTwo(ledger));
    }
    {
        CardLedger start(Path());
        const LedgerRecovery recovery = Recover(start);
        ASSERT_EQ(recovery.lists.size(), 1U);
        ASSERT_TRUE(start.ToldAndLetGo(recovery.lists.front().id).ok());
        EXPECT_TRUE(start.InDoubt().isEmpty());
    }
    CardLedger after(Path());
    EXPECT_TRUE(Recover(after).lists.empty());
    EXPECT_EQ(Logged(), QStringList{Entry(1)});
}

// This run's own cards without a verdict are no cards in doubt: their
// operations decide them.
TEST_F(CardRecords, OnlyAnEarlierRunsCardsAreInDoubt) {
    CardLedger ledger(Path());
    LedgerContents found;
    ASSERT_TRUE(ledger.Open(&found).ok());
    std::uint64_t card = 0;
    ASSERT_TRUE(ledger.Sent({Entry(1)}, &card).ok());
    EXPECT_TRUE(ledger.InDoubt().isEmpty());
    EXPECT_FALSE(ledger.FoundWritten(card).ok());
    ASSERT_TRUE(ledger.Written(card).ok());
}

}  // namespace
}  // namespace kx518
