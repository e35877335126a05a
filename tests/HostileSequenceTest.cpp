// Hostile sequences on the simulated KX-518: what an operator or a faulty
// line does around a write. Each ends with the device's journal of written
// cards equal to the card log, and no card written that nobody asked for.

#include <QByteArray>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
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

// Close and a reopen through the open button let go of the port while a
// frame waits for its swipe: the device is reset first, so the next card
// swiped is not written behind the operator's back.
TEST_F(HostileSequence, LettingGoOfThePortDuringAWriteResetsTheDeviceFirst) {
    for (QToolButton* button : {form->ToolButton6, form->ToolButton5}) {
        SCOPED_TRACE(button->objectName().toStdString());
        device->clearEvents();
        typeTrack1(QStringLiteral("CARD-C"));
        pressWrite();
        click(button);
        // The simulator may report the hang-up before the bytes it read
        // last; that the reset came first shows in the card not written.
        ASSERT_TRUE(device->waitForEvent(QStringLiteral("CMD reset")));
        ASSERT_TRUE(device->waitForEvent(QStringLiteral("PORT closed")));
        EXPECT_FALSE(swipe());
        EXPECT_EQ(written(), 0);
        expectJournalEqualsLog();
        if (!form->ComPort1->IsOpen()) openPort();
    }
}

// Write pressed again while a run's card waits, with the step emptied: the
// device is reset before the box opens, so a card swiped while the operator
// reads it passes unwritten instead of being written for no log.
TEST_F(HostileSequence, RefusedPressResetsTheDeviceBeforeItsBox) {
    typeTrack1(QStringLiteral("NO.0001"));
    run(QStringLiteral("5"));
    pressWrite();
    bool resetBeforeTheBox = false;
    bool wroteWhileTheBoxWasUp = true;
    boxes->setWhileOpen([&](QMessageBox*) {
        resetBeforeTheBox = device->waitForEvent(QStringLiteral("CMD reset"));
        wroteWhileTheBoxWasUp = swipe();
    });
    form->TK2StepEdit->clear();
    click(form->BitBtn3);
    ASSERT_TRUE(boxes->waitForBoxes(1));
    EXPECT_TRUE(resetBeforeTheBox);
    EXPECT_FALSE(wroteWhileTheBoxWasUp);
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

// The step and the run count as the operator types them are read at every
// success: a step changed during the run counts from the next card, and the
// last hint shows the count as typed.
TEST_F(HostileSequence, RunTakesTheFieldsAsTypedAtEveryCard) {
    typeTrack1(QStringLiteral("NO.0001"));
    setTicked(form->TK2AutoIncCheckBox, true);
    for (QLineEdit* field : {form->TK2StepEdit, form->WriteCountEdit}) {
        field->selectAll();
        QTest::keyClicks(field,
                         field == form->TK2StepEdit ? QStringLiteral("1") : QStringLiteral("003"));
    }
    pressWrite();
    ASSERT_TRUE(swipe());
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 2));
    form->TK2StepEdit->selectAll();
    QTest::keyClicks(form->TK2StepEdit, QStringLiteral("5"));
    ASSERT_TRUE(swipe());
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 3));
    EXPECT_EQ(form->Track2Memo->toPlainText(), QStringLiteral("NO.0007"));
    ASSERT_TRUE(swipe());
    ASSERT_TRUE(logged(3));
    EXPECT_EQ(form->st1->text(), QStringLiteral("写卡提示信息:003次写成功,写卡完毕！"));
    EXPECT_EQ(writes(), 3);
    expectJournalEqualsLog();
}

// On the shipped timing (a 100 ms hold, one-second ticks): a stray byte
// alone on a quiet line is a failed write once the hold has run out, and
// the card goes out again once.
TEST_F(HostileSequence, ShippedTimingJudgesAStrayByteAfterTheHold) {
    kx518::ProtocolTiming() = kx518::Timing{};
    typeTrack1(QStringLiteral("CARD-D"));
    pressWrite();
    ASSERT_TRUE(deliver(QStringLiteral("55")));
    EXPECT_TRUE(holdTimer()->isActive());
    EXPECT_EQ(holdTimer()->interval(), 100);
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 2));
    EXPECT_EQ(device->events(QStringLiteral("CMD reset")).size(), 1);
    ASSERT_TRUE(swipe());
    ASSERT_TRUE(logged(1));
    expectJournalEqualsLog();
}

// A flood with no success in it is a failed write: the device is reset and
// the card goes out again, once.
TEST_F(HostileSequence, FloodIsAFailedWriteAndTheCardIsWrittenOnce) {
    typeTrack1(QStringLiteral("CARD-C"));
    pressWrite();
    ASSERT_TRUE(deliver(QString(6000, QLatin1Char('4'))));  // 3000 bytes of 44
    ASSERT_TRUE(device->waitForEventCount(QStringLiteral("CMD write"), 2));
    EXPECT_EQ(device->events(QStringLiteral("CMD reset")).size(), 1);
    ASSERT_TRUE(swipe());
    ASSERT_TRUE(logged(1));
    EXPECT_EQ(writes(), 2);
    expectJournalEqualsLog();
}

}  // namespace
