// Hostile sequences on the simulated KX-518: what an operator or a faulty
// line does around a write. Each ends with the device's journal of written
// cards equal to the card log, and no card written that nobody asked for.

#include <QByteArray>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "device/Cp936.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::WindowFixture;

QStringList LogLines(const QPlainTextEdit* log) {
    const QString text = log->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

class HostileSequence : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        // No status polls unless a test wants them.
        kx518::ProtocolTiming().tick = std::chrono::seconds(60);
        openPort();
    }

    void typeTrack1(const QString& data) {
        setTicked(form->TK2CheckBox, true);
        form->Track2Memo->setPlainText(data);
    }
    void run(const QString& count) {
        setTicked(form->TK2AutoIncCheckBox, true);
        form->TK2StepEdit->setText(QStringLiteral("1"));
        form->WriteCountEdit->setText(count);
    }
    void pressWrite() {
        const int before = writes();
        click(form->BitBtn3);
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), before + 1));
    }
    int writes() const { return device->events(QStringLiteral("CMD write")).size(); }
    int written() const { return device->journal().size(); }

    // Swipes a card; true when the device wrote one, false when it let the
    // card pass, armed with nothing.
    bool swipe() {
        const int wrote = device->events(QStringLiteral("WROTE")).size();
        const int passed = device->events(QStringLiteral("NOSWIPE")).size();
        device->control(QStringLiteral("swipe"));
        EXPECT_TRUE(waitUntil([&] {
            return device->events(QStringLiteral("WROTE")).size() > wrote ||
                   device->events(QStringLiteral("NOSWIPE")).size() > passed;
        }));
        return device->events(QStringLiteral("WROTE")).size() > wrote;
    }
    bool logged(int entries) {
        return waitUntil([&] { return LogLines(form->Memo1).size() == entries; });
    }

    // The card log as the journal says it should read.
    QStringList journalAsLog() const {
        QStringList lines;
        for (const QString& card : device->journal()) {
            const QStringList tracks = card.split(QLatin1Char(' '));
            for (int track = 1; track <= 2 && track <= tracks.size(); ++track) {
                if (tracks[track - 1] == QStringLiteral("-")) continue;
                lines << QStringLiteral("磁道%1卡号:").arg(track) +
                             kx518::FromCp936(QByteArray::fromHex(tracks[track - 1].toLatin1()));
            }
        }
        return lines;
    }
    void expectJournalEqualsLog() {
        EXPECT_EQ(LogLines(form->Memo1), journalAsLog());
        EXPECT_FALSE(form->OperationArmed());
        EXPECT_FALSE(holdTimer()->isActive());
    }
};

TEST_F(HostileSequence, StatusAnswerOrStrayByteAfterAWriteArmNothing) {
    typeTrack1(QStringLiteral("CARD-A"));
    pressWrite();
    ASSERT_TRUE(swipe());
    ASSERT_TRUE(logged(1));
    // The idle device answers a status request; a stray byte follows.
    click(form->ToolButton4);
    ASSERT_TRUE(waitUntil([&] { return handledHex.endsWith("1B6F"); }));
    ASSERT_TRUE(deliver(QStringLiteral("55")));
    EXPECT_FALSE(holdTimer()->isActive());
    // The next card swiped passes the disarmed device unwritten.
    EXPECT_FALSE(swipe());
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(written(), 1);
    expectJournalEqualsLog();
}

TEST_F(HostileSequence, ResetStopsARun) {
    typeTrack1(QStringLiteral("NO.0001"));
    run(QStringLiteral("1000"));
    pressWrite();
    for (int card = 1; card <= 2; ++card) {
        ASSERT_TRUE(swipe());
        ASSERT_TRUE(logged(card));
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), card + 1));
    }
    click(form->ToolButton3);
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    EXPECT_FALSE(swipe());
    EXPECT_EQ(writes(), 3);
    EXPECT_EQ(written(), 2);
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("NO.0003"));
    expectJournalEqualsLog();
}

TEST_F(HostileSequence, CloseWhileAStrayByteIsHeldSendsNothing) {
    typeTrack1(QStringLiteral("CARD-B"));
    pressWrite();
    ASSERT_TRUE(deliver(QStringLiteral("55")));
    ASSERT_TRUE(holdTimer()->isActive());
    click(form->ToolButton6);
    EXPECT_FALSE(holdTimer()->isActive());
    EXPECT_FALSE(form->OpenTimer->isActive());
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("PORT closed")));
    EXPECT_EQ(form->MainStatusBar->PanelText(0), QStringLiteral("COM1:Close"));
    // Not opened again since the open (whose events openPort let go).
    EXPECT_TRUE(device->events(QStringLiteral("PORT open")).isEmpty());
    EXPECT_EQ(writes(), 1);
    expectJournalEqualsLog();
}

// The device writes the card, but its reply comes byte by byte, slower
// than the wait: the success after the timeout is still that card.
TEST_F(HostileSequence, SuccessAfterTheWaitRanOutIsLogged) {
    kx518::ProtocolTiming().tick = std::chrono::milliseconds(5);
    ASSERT_TRUE(device->configure(QStringLiteral("split on 400")));
    typeTrack1(QStringLiteral("NO.0007"));
    run(QStringLiteral("3"));
    pressWrite();
    ASSERT_TRUE(swipe());
    ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
    ASSERT_TRUE(logged(1));
    EXPECT_TRUE(form->st1->text().contains(QStringLiteral("超时")));
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("NO.0008"));
    EXPECT_EQ(writes(), 1);
    expectJournalEqualsLog();
}

// A slow adapter: every reply byte comes 300 ms after the one before.
TEST_F(HostileSequence, RepliesWithLongGapsWriteEachCardOnce) {
    ASSERT_TRUE(device->configure(QStringLiteral("split on 300")));
    typeTrack1(QStringLiteral("NO.0001"));
    run(QStringLiteral("3"));
    pressWrite();
    for (int card = 1; card <= 3; ++card) {
        ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), card));
        ASSERT_TRUE(swipe());
        ASSERT_TRUE(logged(card));
    }
    ASSERT_TRUE(waitUntil([&] { return !form->OperationArmed(); }));
    EXPECT_EQ(writes(), 3);
    EXPECT_EQ(written(), 3);
    expectJournalEqualsLog();
}

TEST_F(HostileSequence, FloodIsNoReplyAndTheCardIsWrittenOnce) {
    typeTrack1(QStringLiteral("CARD-C"));
    pressWrite();
    ASSERT_TRUE(deliver(QString(6000, QLatin1Char('4'))));  // 3000 bytes of 44
    ASSERT_TRUE(swipe());
    ASSERT_TRUE(logged(1));
    EXPECT_EQ(writes(), 1);
    expectJournalEqualsLog();
}

}  // namespace
