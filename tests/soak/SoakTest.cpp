// Long runs under injected faults: a consecutive run and a data-file run of a
// thousand cards each, while the device fails writes, splits its replies into
// single bytes, sends garbage between replies, lets a swipe never come and
// vanishes once. Afterwards what reached the cards (the simulator's journal),
// what the program logged (its saved log files) and the final memo must
// agree: every card written once, in order, none missing, also while the
// replies come split into single bytes. Repeated cards are counted by cause
// (while replies came split, or elsewhere) so that a failure says where.
//
// The same runs, of 300 cards, also go over a paced 9600-baud line: the
// simulator takes commands and sends replies at line speed, the replies in
// the bursts of a USB adapter, and the program's drain wait follows a
// modelled UART.

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <functional>

#include "device/Cp936.h"
#include "device/SerialLink.h"
#include "support/WindowFixture.h"

using namespace kx518test;

namespace {

// KX_SOAK_CARDS sets the length of every run, e.g. for a quick try.
int CardsOr(int cards) {
    const int wanted = qEnvironmentVariableIntValue("KX_SOAK_CARDS");
    return wanted > 0 ? wanted : cards;
}

struct Faults {
    int splitFrom, splitTo;  // cards written in this range get single-byte replies
    int silenceAt;           // the swipe for this card never comes
    int vanishAt;            // the device vanishes while this card waits
};

Faults FaultsFor(int cards) {
    return {cards * 3 / 10, cards * 4 / 10, cards * 55 / 100, cards * 8 / 10};
}

QString CardNumber(int n) {
    return QStringLiteral("NO.%1").arg(n, 5, 10, QLatin1Char('0'));
}

class Soak : public WindowFixture {
  protected:
    explicit Soak(int cards = CardsOr(1000)) : kCards(cards), kFaults(FaultsFor(cards)) {}

    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        // Short ticks keep the silent-swipe fault quick; a wait still runs
        // out only after two seconds without any reply.
        kx518::ProtocolTiming().tick = std::chrono::milliseconds(100);
        // A reply that ends in the first bytes of the success marker waits
        // this long for the rest; generous, as a loaded machine may be slow
        // to pass on the single bytes of a split reply.
        kx518::ProtocolTiming().incompleteReplyPause = std::chrono::milliseconds(300);
        ASSERT_TRUE(device->configure("idle-status off"));
        ASSERT_TRUE(device->configure("fail-every 10"));
        ASSERT_TRUE(device->configure("garbage on"));
        // A swipe takes the simulated operator 30 ms: longer than a reply
        // split into single bytes takes to arrive, as with a real operator.
        ASSERT_TRUE(device->configure("auto 30"));
        openPort();
        QObject::connect(form->ComPort1, &kx518::SerialLink::ChunkReceived,
                         [this](const QByteArray& bytes) {
                             received << QStringLiteral("READ %1 while card %2 waits")
                                             .arg(QString::fromLatin1(bytes.toHex().toUpper()))
                                             .arg(written() + 1);
                         });
    }

    int written() const { return device->events("WROTE ").size(); }

    const int kCards;
    const Faults kFaults;
    QStringList received;  // the program's reads from the line

    // Drives the run: injects the faults at their cards and plays the
    // operator, who restarts the run from the memo after a timeout or after
    // reopening the port. finished() says when the run is over; restart()
    // presses Write again as the operator would.
    void drive(int base, const std::function<bool()>& finished,
               const std::function<void()>& restart) {
        bool splitting = false, silenced = false, vanished = false;
        QElapsedTimer clock;
        clock.start();
        while (!finished()) {
            ASSERT_LT(clock.elapsed(), 600000) << "run stalled at card " << written() - base;
            const int card = written() - base + 1;  // the card now waiting for its swipe
            if (!splitting && card >= kFaults.splitFrom && card < kFaults.splitTo) {
                ASSERT_TRUE(device->configure("garbage off"));
                ASSERT_TRUE(device->configure("split on 1"));
                splitting = true;
            } else if (splitting && card >= kFaults.splitTo) {
                ASSERT_TRUE(device->configure("split off"));
                ASSERT_TRUE(device->configure("garbage on"));
                splitting = false;
            }
            if (!silenced && card >= kFaults.silenceAt) {
                silenced = true;
                const int resets = device->commands().count("reset");
                ASSERT_TRUE(device->configure("silence on"));
                // The wait runs out: the program resets the device, silently.
                ASSERT_TRUE(waitUntil(
                    [&] {
                        return device->commands().count("reset") > resets &&
                               !form->OpenTimer->isActive();
                    },
                    10000));
                ASSERT_TRUE(device->configure("silence off"));
                restart();
            }
            if (!vanished && card >= kFaults.vanishAt) {
                vanished = true;
                // The device goes while a card waits for its swipe: no reply
                // is on its way, so none can be lost with the line.
                ASSERT_TRUE(device->configure("auto off"));
                pump(100);
                device->control("hangup");
                ASSERT_TRUE(device->waitForEvent("HUNGUP"));
                ASSERT_TRUE(waitUntil([&] { return !form->ComPort1->IsOpen(); }, 5000));
                const int ready = device->events("READY ").size();
                device->control("restore");
                ASSERT_TRUE(device->waitForEventCount("READY ", ready + 1));
                ASSERT_TRUE(device->configure("auto 30"));
                click(form->ToolButton5);
                ASSERT_TRUE(form->ComPort1->IsOpen());
                restart();
            }
            // A wait that ran out elsewhere (a loaded machine late with the
            // simulated swipe): the device was reset, and the operator
            // presses Write again, as after the silent swipe.
            if (!form->OpenTimer->isActive() && !finished()) {
                const QStringList commands = device->commands();
                if (!commands.isEmpty() && commands.last() == "reset") restart();
            }
            pump(2);
        }
    }

    // The operator writes a numbered run of kCards cards, NO.00001 on.
    void consecutiveRun() {
        setTicked(form->TK2CheckBox, true);
        setTicked(form->TK2AutoIncCheckBox, true);
        form->Track2Memo->setPlainText(CardNumber(1));
        auto restart = [&] {
            // The operator writes the rest of the run from the number in the memo.
            const int next = form->Track2Memo->toPlainText().mid(3).toInt();
            form->WriteCountEdit->setText(QString::number(kCards - next + 1));
            click(form->BitBtn3);
        };
        restart();
        drive(
            0, [&] { return form->Track2Memo->toPlainText() == CardNumber(kCards + 1); }, restart);
        ASSERT_FALSE(HasFatalFailure());
        click(form->SpeedButton1);

        QStringList expected;
        for (int n = 1; n <= kCards; ++n) expected << CardNumber(n);
        QStringList journalTracks;
        for (const QString& entry : device->journal())
            journalTracks << QString::fromLatin1(
                QByteArray::fromHex(entry.section(' ', 0, 0).toLatin1()));
        Repeats repeats;
        expectJournal(journalTracks, expected, SplitCards(), &repeats);

        QStringList logged;
        for (const QString& line : savedLogLines())
            logged << line.mid(QStringLiteral("磁道1卡号:").size());
        EXPECT_EQ(logged, expected);
        EXPECT_EQ(form->Track2Memo->toPlainText(), CardNumber(kCards + 1));
        std::printf("cards written %d; repeated while replies came split: %d, elsewhere: %d\n",
                    int(journalTracks.size()), repeats.whileSplit, repeats.elsewhere);
    }

    // The operator writes the cards of a data file of kCards records.
    void dataFileRun() {
        QStringList records;
        QDir(dir.path()).mkdir("data");  // apart from the saved logs
        QFile data(tempPath("data/records.txt"));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        for (int n = 1; n <= kCards; ++n) {
            records << QStringLiteral("REC-%1-磁卡").arg(n, 4, 10, QLatin1Char('0'));
            data.write(kx518::ToCp936(records.last()) + "\r\n");
        }
        data.close();
        setTicked(form->TK2CheckBox, true);
        setTicked(form->tk2filename, true);
        boxes->answerNextFileDialog(data.fileName());
        click(form->tk2Sb);
        ASSERT_EQ(form->Track2Memo->toPlainText(), records.first());
        // The file keeps its place; the operator only presses Write again.
        auto restart = [&] { click(form->BitBtn3); };
        restart();
        drive(
            0, [&] { return !form->tk2filename->isChecked(); }, restart);
        ASSERT_FALSE(HasFatalFailure());
        click(form->SpeedButton1);

        QStringList journalTracks;
        for (const QString& entry : device->journal())
            journalTracks << kx518::FromCp936(
                QByteArray::fromHex(entry.section(' ', 0, 0).toLatin1()));
        Repeats repeats;
        expectJournal(journalTracks, records, SplitCards(), &repeats);

        QStringList logged;
        for (const QString& line : savedLogLines())
            logged << line.mid(QStringLiteral("磁道1卡号:").size());
        EXPECT_EQ(logged, records);
        EXPECT_EQ(form->st1->text(),
                  QStringLiteral("写卡提示信息:%1次写成功,写卡完毕！").arg(kCards));
        std::printf("cards written %d; repeated while replies came split: %d, elsewhere: %d\n",
                    int(journalTracks.size()), repeats.whileSplit, repeats.elsewhere);
    }

    // Lines of every log the program saved, oldest file first.
    QStringList savedLogLines() {
        QFileInfoList files = QDir(dir.path()).entryInfoList({"*.txt"}, QDir::Files);
        std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
            return a.lastModified() < b.lastModified();
        });
        QStringList lines;
        for (const QFileInfo& info : files) {
            QFile file(info.filePath());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n")) << info.fileName().toStdString();
            for (const QByteArray& line : bytes.split('\n')) {
                if (!line.isEmpty()) lines << kx518::FromCp936(line.chopped(1));
            }
            file.remove();
        }
        return lines;
    }

    // Checks journal entries against the expected cards: each once and in
    // order. Repeats are counted by where they happened.
    struct Repeats {
        int whileSplit = 0;
        int elsewhere = 0;
    };
    void expectJournal(const QStringList& journalTracks, const QStringList& expected,
                       const QSet<int>& splitCards, Repeats* repeats) {
        int next = 0;
        *repeats = {};
        for (const QString& track : journalTracks) {
            if (next > 0 && track == expected.at(next - 1)) {
                ++(splitCards.contains(next) ? repeats->whileSplit : repeats->elsewhere);
                ADD_FAILURE() << "card " << next << " written twice"
                              << (splitCards.contains(next) ? " while replies came split" : "");
                continue;
            }
            ASSERT_LT(next, expected.size()) << "more cards written than expected";
            ASSERT_EQ(track, expected.at(next))
                << "card " << next + 1 << " out of order or missing";
            ++next;
        }
        EXPECT_EQ(next, expected.size());
    }

    // The cards written while replies may have come split.
    QSet<int> SplitCards() const {
        QSet<int> cards;
        for (int n = kFaults.splitFrom - 1; n <= kFaults.splitTo; ++n) cards.insert(n);
        return cards;
    }

    void TearDown() override {
        // KX_SOAK_EVENTS=1 shows what crossed the line when a run went wrong:
        // the device's events, then the program's reads as they were cut.
        if (HasFailure() && device && qEnvironmentVariableIsSet("KX_SOAK_EVENTS")) {
            for (const QString& event : device->events()) std::printf("%s\n", qPrintable(event));
            for (const QString& read : received) std::printf("%s\n", qPrintable(read));
        }
        WindowFixture::TearDown();
    }
};

TEST_F(Soak, ConsecutiveRunOfAThousandCardsUnderFaults) {
    consecutiveRun();
}

TEST_F(Soak, DataFileRunOfAThousandRecordsUnderFaults) {
    dataFileRun();
}

// The device on a paced 9600-baud line behind a USB adapter: commands reach
// it at line speed, replies come in the adapter's 16 ms bursts, and the
// program's drain wait follows the modelled UART.
class PacedSoak : public Soak {
  protected:
    PacedSoak() : Soak(CardsOr(300)) {}

    SimulatedDevice::Options deviceOptions() const override {
        SimulatedDevice::Options options;
        options.baud = 9600;
        options.usbLatencyMs = 16;
        return options;
    }
    void SetUp() override {
        Soak::SetUp();
        if (HasFatalFailure()) return;
        modelTheLine();
    }
};

TEST_F(PacedSoak, ConsecutiveRunOnAPacedLineUnderFaults) {
    consecutiveRun();
}

TEST_F(PacedSoak, DataFileRunOnAPacedLineUnderFaults) {
    dataFileRun();
}

}  // namespace
