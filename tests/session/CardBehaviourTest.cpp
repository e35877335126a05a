// Card behaviour as the operator meets it, in tables of named rows against
// the card session: the panel as the operator set it, a script of presses,
// replies and ticks, and what was sent, shown and logged. The fakes answer
// as the window does, so these rows hold for the window as well; the window
// tests keep only the wiring of each handler.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <type_traits>
#include <vector>

#include "device/Cp936.h"
#include "device/Protocol.h"
#include "operations/CardSession.h"
#include "operations/CardTexts.h"
#include "session/SessionFakes.h"

namespace kx518 {
namespace {

// A script step: a word or reply hex for SessionRig::Run, or an action of
// the operator between two events.
struct Step {
    // Converts implicitly, so a plain string literal can stand in a script. Such a step leaves act
    // empty, and that is how RunRows tells a word from an action.
    Step(const char* word) : text(word) {}  // NOLINT: a script reads as a list of words
    // Takes a callable that accepts a SessionRig&. The constraint keeps words and vectors of steps
    // out of this constructor, so neither can be stored as an action by mistake.
    template <class Action, class = std::enable_if_t<std::is_invocable_v<Action, SessionRig&>>>
    Step(Action action) : act(std::move(action)) {}  // NOLINT
    // Null when the step is an action, so act has to be checked before this is used.
    const char* text = nullptr;
    // Empty when the step is a word. It may change the panel between two events or check the state
    // at that point of the script.
    std::function<void(SessionRig&)> act;
};

// One scenario, filled by position: name, settings, script, check. The check must be given, as
// RunRows calls it without a test, while the settings may be nullptr.
struct Row {
    const char* name;
    std::function<void(FakePanel&)> panel;  // the operator's settings before the script
    std::vector<Step> script;
    std::function<void(SessionRig&)> expect;
};

// Plays rows independently: settings first, then the steps strictly in order, then the row's own
// check, and last a rule common to the rows, that nothing was sent while the port was closed.
void RunRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        // Many rows share one checking lambda, so a failure's line number alone would not tell
        // which row it came from; the trace adds the name.
        SCOPED_TRACE(row.name);
        // A new rig for each row, so that no text, timer or sent frame carries over and rows can
        // be added or reordered freely.
        SessionRig rig;
        // Calling an empty std::function throws std::bad_function_call, hence the test; a row that
        // leaves the panel as it starts passes nullptr.
        if (row.panel) row.panel(rig.panel);
        for (const Step& step : row.script) {
            // The action goes first because its text is null and must not reach Run.
            if (step.act) {
                step.act(rig);
            } else {
                // Words are handed over one by one instead of as a whole script, so that an action
                // placed between two of them sees the state right after the earlier one.
                rig.Run({step.text});
            }
        }
        // An ASSERT inside the row's lambda leaves that lambda and not this function, so the
        // closed-port check below still runs for the row.
        row.expect(rig);
        // The window would open the port behind the operator's back.
        EXPECT_EQ(rig.line.sentWhileClosed, QStringList());
    }
}

// Gives text in the form the sent list is compared in: UTF-8 source text to code page 936 bytes,
// then hex. toHex yields lower-case digits, so they are raised: "NO" becomes 4E4F, not 4e4f.
QString Hex(const char* text) {
    return QString::fromLatin1(ToCp936(QString::fromUtf8(text)).toHex().toUpper());
}

// The write frame of one card; nullptr: the track is not written.
QString Frame(const char* track1, const char* track2 = nullptr) {
    // Frame("123") gives 1B74 313233 1D 1B5C. Frame(nullptr, "1001") gives 1B74 1D 31303031 1D
    // 1B5C: the first 1D stays even without track 1, which is how the two single-track frames
    // differ.
    QString frame = QStringLiteral("1B74");
    if (track1) frame += Hex(track1);
    frame += QStringLiteral("1D");
    // The second 1D belongs to track 2 and goes with it, so a frame for track 1 alone holds one
    // 1D.
    if (track2) frame += Hex(track2) + QStringLiteral("1D");
    return frame + QStringLiteral("1B5C");
}

// Builds the expected polls of a wait, such as seven 1B6A after seven ticks. A count of zero gives
// an empty list.
QStringList Repeated(const char* command, int times) {
    QStringList list;
    for (int i = 0; i < times; ++i) list << QString::fromLatin1(command);
    return list;
}

// The count must not be negative, since the cast to size_t would turn it into a huge length.
std::vector<Step> Ticks(int count) {
    return std::vector<Step>(static_cast<size_t>(count), Step("tick"));
}

// Joins script pieces in the order given. A braced list of steps cannot take in a vector such as
// Ticks(7), so scripts with long waits are put together here: {"write"}, Ticks(7), {"close"}
// becomes nine steps.
std::vector<Step> Concat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// --- The operator's settings ---

std::function<void(FakePanel&)> Typed(int track, const char* text) {
    // Copies the pointer and not the characters, so the text has to outlive the row; string
    // literals do.
    return [=](FakePanel& panel) {
        panel.SetTrackBox(track, true);
        panel.Type(track, QString::fromUtf8(text));
    };
}

// Settings for a run of consecutive cards. Step and count are passed as text, as the operator
// would type them, so rows can also try "", "ABC" or "002". The step belongs to the track, the
// count to the whole panel.
std::function<void(FakePanel&)> Consecutive(int track, const char* text, const char* step,
                                            const char* count) {
    return [=](FakePanel& panel) {
        // Typed returns a function, which is applied to the panel at once; the run's own fields
        // are then added on top.
        Typed(track, text)(panel);
        panel.SetAutoIncrementBox(track, true);
        panel.track(track).step = QString::fromLatin1(step);
        panel.runCount = QString::fromLatin1(count);
    };
}

// Sets both boxes, the unticked one too, so a row does not lean on the panel's starting state. No
// memo is typed, which is enough for reading.
std::function<void(FakePanel&)> Ticked(bool track1, bool track2) {
    return [=](FakePanel& panel) {
        panel.SetTrackBox(1, track1);
        panel.SetTrackBox(2, track2);
    };
}

// The state after an operation has ended: session not armed, both timers stopped and the count
// back at "00". A running count is shown without padding, as "1", so the two are easily told
// apart.
void ExpectIdle(SessionRig& rig) {
    EXPECT_FALSE(rig.session.Armed());
    EXPECT_FALSE(rig.timers.wait);
    EXPECT_FALSE(rig.timers.hold);
    EXPECT_EQ(rig.panel.waitCount, QStringLiteral("00"));
}

// --- The Write press ---

TEST(CardBehaviour, WritePress) {
    auto refusedAt = [](const QString& notice, Field focus) {
        return [=](SessionRig& rig) {
            EXPECT_EQ(rig.panel.notices, QStringList{notice});
            EXPECT_EQ(rig.panel.lastFocus, focus);
            EXPECT_EQ(rig.line.sent, QStringList());
            ExpectIdle(rig);
        };
    };
    auto unencodable = [](const char* character) {
        return [=](SessionRig& rig) {
            EXPECT_EQ(rig.panel.notices,
                      QStringList{texts::Unencodable(1, QString::fromUtf8(character))});
            EXPECT_EQ(rig.panel.lastFocus, Field::Track1Memo);
            EXPECT_EQ(rig.line.sent, QStringList());
            ExpectIdle(rig);
        };
    };
    RunRows({
        {"NoTrackTickedSendsNothing",
         nullptr,
         {"write"},
         [](SessionRig& rig) {
             EXPECT_EQ(rig.line.sent, QStringList());
             EXPECT_EQ(rig.panel.notices, QStringList());
             EXPECT_EQ(rig.panel.writeKind, WriteKind::Regular);
             ExpectIdle(rig);
         }},
        // A wait that runs (a read's) counts on to its end, which resets
        // the device; nothing is written.
        {"NoTrackTickedLetsARunningWaitCountOn", Ticked(true, false),
         Concat({{"read", "tick", "tick", [](SessionRig& rig) { rig.panel.SetTrackBox(1, false); },
                  "write"},
                 Ticks(21)}),
         [](SessionRig& rig) {
             EXPECT_EQ(rig.line.sent, (QStringList{"1B425D1B6A", "1B30"}));
             ExpectIdle(rig);
         }},
        {"EmptyStepIsAskedFor",
         Consecutive(1, "NO.0001", "", "3"),
         {"write"},
         refusedAt(texts::NoStep(), Field::Track1Step)},
        {"StepThatIsNotANumberIsAskedFor",
         Consecutive(1, "NO.0001", "ABC", "3"),
         {"write"},
         refusedAt(texts::NoStep(), Field::Track1Step)},
        {"ChineseGoesOutInCodePage936",
         Typed(1, "卡号A1"),
         {"write"},
         [](SessionRig& rig) {
             EXPECT_EQ(rig.line.sent, QStringList{"1B74BFA8BAC541311D1B5C"});
             EXPECT_EQ(rig.panel.notices, QStringList());
         }},
        {"UmlautIsRefusedNamingIt", Typed(1, "NO.ä01"), {"write"}, unencodable("ä")},
        {"EmojiIsRefusedNamingIt", Typed(1, "A😀1"), {"write"}, unencodable("😀")},
    });
}

// --- The run's fields are read at every success, and a failed card is
// built again from the memos: what the operator changes during a run counts
// from the next card; a field left without a value ends the run whole ---

TEST(CardBehaviour, RunFollowsTheFieldsCardByCard) {
    auto setStep = [](const char* text) {
        return [=](SessionRig& rig) { rig.panel.track(2).step = QString::fromLatin1(text); };
    };
    auto setCount = [](const char* text) {
        return [=](SessionRig& rig) { rig.panel.runCount = QString::fromLatin1(text); };
    };
    auto retype = [](const char* text) {
        return [=](SessionRig& rig) { rig.panel.Type(1, QString::fromUtf8(text)); };
    };
    // The card 1001 is written and the track moved past it; then the run
    // ends with the notice, the device reset and nothing armed.
    auto endsAfterTheFirstCard = [](Field focus) {
        return [=](SessionRig& rig) {
            EXPECT_EQ(rig.line.sent, (QStringList{Frame(nullptr, "1001"), "1B30"}));
            EXPECT_EQ(rig.panel.log, QStringList{texts::LogEntry(2, "1001")});
            EXPECT_EQ(rig.panel.track(2).text, QStringLiteral("1002"));
            // The run count's own words, not the step's.
            EXPECT_EQ(rig.panel.notices, QStringList{focus == Field::RunCount ? texts::NoRunCount()
                                                                              : texts::NoStep()});
            EXPECT_EQ(rig.panel.lastFocus, focus);
            ExpectIdle(rig);
        };
    };
    const Step success("1B7270");
    RunRows({
        {"RunCountOfZeroWritesOneCard",
         Consecutive(2, "7", "2", "0"),
         {"write", success, "tick"},
         [](SessionRig& rig) {
             EXPECT_EQ(rig.line.sent, QStringList{Frame(nullptr, "7")});
             EXPECT_EQ(rig.panel.log, QStringList{texts::LogEntry(2, "7")});
             EXPECT_EQ(rig.panel.track(2).text, QStringLiteral("9"));
             EXPECT_EQ(rig.panel.writeHint, texts::RunDone(0));
             ExpectIdle(rig);
         }},
        // The box is read at every success: unticked during the wait, the
        // card is written as typed and the run ends with it.
        {"AutoIncrementUntickedDuringTheRunEndsItAfterTheCard",
         Consecutive(2, "1001", "1", "3"),
         {"write", [](SessionRig& rig) { rig.panel.SetAutoIncrementBox(2, false); }, success,
          "tick"},
         [](SessionRig& rig) {
             EXPECT_EQ(rig.line.sent, QStringList{Frame(nullptr, "1001")});
             EXPECT_EQ(rig.panel.log, QStringList{texts::LogEntry(2, "1001")});
             EXPECT_EQ(rig.panel.track(2).text, QStringLiteral("1001"));
             EXPECT_EQ(rig.panel.writeHint, texts::Written());
             ExpectIdle(rig);
         }},
        {"RunCountShownAsTyped",
         Consecutive(2, "1001", "1", "002"),
         {"write", success, success},
         [](SessionRig& rig) {
             EXPECT_EQ(rig.panel.writeHint, QStringLiteral("写卡提示信息:002次写成功,写卡完毕！"));
             EXPECT_EQ(rig.panel.log.size(), 2);
             ExpectIdle(rig);
         }},
        {"StepChangedDuringTheRunCountsFromTheNextCard",
         Consecutive(2, "1001", "1", "3"),
         {"write", setStep("5"), success, success, success},
         [](SessionRig& rig) {
             EXPECT_EQ(rig.line.sent, (QStringList{Frame(nullptr, "1001"), Frame(nullptr, "1006"),
                                                   Frame(nullptr, "1011")}));
             EXPECT_EQ(rig.panel.track(2).text, QStringLiteral("1016"));
             EXPECT_EQ(rig.panel.writeHint, texts::RunDone(3));
             ExpectIdle(rig);
         }},
        {"RunCountLoweredDuringTheRunEndsItAtTheNextCard",
         Consecutive(2, "1001", "1", "3"),
         {"write", setCount("1"), success, "1B7270"},
         [](SessionRig& rig) {
             EXPECT_EQ(rig.line.sent, QStringList{Frame(nullptr, "1001")});
             EXPECT_EQ(rig.panel.track(2).text, QStringLiteral("1002"));
             EXPECT_EQ(rig.panel.writeHint, texts::RunDone(1));
             ExpectIdle(rig);
         }},
        {"StepEmptiedDuringTheRun",
         Consecutive(2, "1001", "1", "3"),
         {"write", setStep(""), success, success},
         endsAfterTheFirstCard(Field::Track2Step)},
        {"RunCountEmptiedDuringTheRun",
         Consecutive(2, "1001", "1", "3"),
         {"write", setCount(""), success, success},
         endsAfterTheFirstCard(Field::RunCount)},
        {"MemoEmptiedDuringTheWaitEndsTheWriteAtTheFailure",
         Typed(1, "123"),
         {"write", retype(""), "1B7231", "hold", success},
         [](SessionRig& rig) {
             EXPECT_EQ(rig.line.sent, (QStringList{Frame("123"), "1B30"}));
             EXPECT_EQ(rig.panel.log, QStringList());
             EXPECT_EQ(rig.panel.notices, QStringList{texts::NoData()});
             EXPECT_EQ(rig.panel.lastFocus, Field::Track1Memo);
             ExpectIdle(rig);
         }},
        {"MemoRetypedDuringTheWaitGoesOutAfterTheFailure",
         Typed(1, "123"),
         {"write", retype("456"), "1B7231", "hold", success},
         [](SessionRig& rig) {
             // The end resets the device: the frame sent again may still be
             // armed, were the success the first frame's.
             EXPECT_EQ(rig.line.sent, (QStringList{Frame("123"), "1B30", Frame("456"), "1B30"}));
             EXPECT_EQ(rig.panel.log, QStringList{texts::LogEntry(1, "456")});
             EXPECT_EQ(rig.panel.writeHint, texts::Written());
             EXPECT_EQ(rig.panel.notices, QStringList());
             ExpectIdle(rig);
         }},
    });
}

// --- Replies to a write: a complete reply without the success is a failed
// write, whatever its shape; only the first bytes of the success wait ---

TEST(CardBehaviour, WriteReplies) {
    // A failure resets the device and, once the hold is over, sends the same frame again. The
    // write is still armed and waiting, so the operator need not press Write for another try.
    auto failedOnce = [](SessionRig& rig) {
        EXPECT_EQ(rig.line.sent, (QStringList{Frame("123"), "1B30", Frame("123")}));
        EXPECT_EQ(rig.panel.writeHint, texts::WriteFailed());
        EXPECT_TRUE(rig.session.Armed());
        EXPECT_TRUE(rig.timers.wait);
    };
    // The success is 1B7270. A reply of 1B, or 551B72 with its stray first byte, ends in a
    // beginning of it, so no failure is declared and no hold starts. 55 alone, 1B6F and 1B7278
    // cannot grow into it and count as failures.
    auto waits = [](SessionRig& rig) {
        EXPECT_EQ(rig.line.sent, QStringList{Frame("123")});
        EXPECT_EQ(rig.panel.writeHint, texts::SwipeToWrite());
        EXPECT_TRUE(rig.session.Armed());
        EXPECT_FALSE(rig.timers.hold);
    };
    RunRows({
        {"StatusAnswer", Typed(1, "123"), {"write", "1B6F", "hold"}, failedOnce},
        {"StrayByte", Typed(1, "123"), {"write", "55", "hold"}, failedOnce},
        {"OtherStatusOfTheDevice", Typed(1, "123"), {"write", "1B7278", "hold"}, failedOnce},
        {"FirstByteOfTheSuccessWaits", Typed(1, "123"), {"write", "1B", "hold"}, waits},
        {"FirstTwoBytesOfTheSuccessWait", Typed(1, "123"), {"write", "551B72", "hold"}, waits},
        // Noise judged a failure just before the card's success: the frame
        // went out again, so the end of the write resets the device, and no
        // second card comes of it.
        {"SuccessJustAfterNoiseJudgedAFailure",
         Typed(1, "123"),
         {"write", "55", "hold", "1B7270", "tick", "1B6F", "hold"},
         [](SessionRig& rig) {
             // In order: the first frame, the reset for the noise, the frame again after the hold,
             // and the closing reset after the success. The tick, 1B6F and hold that follow add
             // nothing.
             EXPECT_EQ(rig.line.sent, (QStringList{Frame("123"), "1B30", Frame("123"), "1B30"}));
             EXPECT_EQ(rig.panel.log, QStringList{texts::LogEntry(1, "123")});
             ExpectIdle(rig);
         }},
        // After the end nothing is armed: stray bytes change nothing.
        {"StrayBytesAfterTheEnd",
         Typed(1, "123"),
         {"write", "1B7270", "55", "hold", "1B7231", "hold"},
         [](SessionRig& rig) {
             // No closing 1B30 here, unlike the row above: the frame went out once, so its success
             // leaves no second one behind.
             EXPECT_EQ(rig.line.sent, QStringList{Frame("123")});
             EXPECT_EQ(rig.panel.writeHint, texts::Written());
             ExpectIdle(rig);
         }},
    });
}

// --- A success after the wait ended: the card on the counter, while the
// late window is open ---

TEST(CardBehaviour, LateSuccess) {
    // Takes the card and the memo separately because they differ in a run: 1001 is logged while
    // the memo already shows 1002. With the reset still the last thing sent, the run is not taken
    // up again.
    auto late = [](int track, const char* card, const char* memo) {
        return [=](SessionRig& rig) {
            EXPECT_EQ(rig.panel.log, QStringList{texts::LogEntry(track, card)});
            EXPECT_EQ(rig.panel.writeHint, texts::WrittenLate());
            EXPECT_EQ(rig.panel.track(track).text, QString::fromLatin1(memo));
            EXPECT_EQ(rig.line.sent.constLast(), QStringLiteral("1B30"));  // nothing after it
            EXPECT_EQ(rig.panel.notices, QStringList());
            ExpectIdle(rig);
        };
    };
    // Once the window is closed the same reply changes nothing: no log entry, the old hint, and a
    // run's memo still at 1001, so that card comes first at the next press.
    auto noCard = [](int track, const char* memo) {
        return [=](SessionRig& rig) {
            EXPECT_EQ(rig.panel.log, QStringList());
            EXPECT_EQ(rig.panel.writeHint, texts::SwipeToWrite());
            EXPECT_EQ(rig.panel.track(track).text, QString::fromLatin1(memo));
            EXPECT_EQ(rig.line.sent.constLast(), QStringLiteral("1B30"));
            ExpectIdle(rig);
        };
    };
    // Twenty ticks are counted and the twenty-first ends the wait, so 21 is the smallest number
    // that reaches the timeout.
    const std::vector<Step> timeout = Ticks(21);
    RunRows({
        {"AfterResetIsTheCardSent",
         Typed(1, "123"),
         {"write", "reset", "1B7270"},
         late(1, "123", "123")},
        {"AfterTheTimeoutInARunMovesPastTheCard", Consecutive(2, "1001", "1", "3"),
         Concat({{"write"}, timeout, {"1B7270"}}), late(2, "1001", "1002")},
        {"AfterResetOnceTheWindowClosedIsNoCard",
         Typed(1, "123"),
         {"write", "reset", "late", "1B7270"},
         noCard(1, "123")},
        {"AfterTheTimeoutOnceTheWindowClosedIsNoCard", Consecutive(2, "1001", "1", "3"),
         Concat({{"write"}, timeout, {"late", "1B7270"}}), noCard(2, "1001")},
    });
}

// --- The one-second wait, Reset and Status ---

TEST(CardBehaviour, WaitResetAndStatus) {
    // Switches the buttons off by hand just before the Reset, so that finding them enabled
    // afterwards shows the Reset itself freed them.
    auto disableButtons = [](SessionRig& rig) {
        rig.panel.readEnabled = false;
        rig.panel.writeEnabled = false;
    };
    // Reset frees both buttons and ends the operation; ticks poll nothing.
    auto resetEnds = [](QStringList sent) {
        // Compares the whole list of sent commands, so a poll from the tick after the Reset would
        // show up. On a closed port the list has no 1B30, but the buttons are freed and the wait
        // ends all the same.
        return [=](SessionRig& rig) {
            EXPECT_EQ(rig.line.sent, sent);
            EXPECT_TRUE(rig.panel.readEnabled);
            EXPECT_TRUE(rig.panel.writeEnabled);
            EXPECT_EQ(rig.panel.notices, QStringList());
            ExpectIdle(rig);
        };
    };
    // Twelve ticks, a restart and one more tick show "1" both ways. The number of phases tells
    // them apart: 1 when Read was pressed again, 2 when a card was read and the timer itself was
    // restarted.
    auto phaseAndCount = [](int phases, const char* count) {
        return [=](SessionRig& rig) {
            EXPECT_TRUE(rig.timers.wait);
            EXPECT_EQ(rig.timers.waitPhases, phases);
            EXPECT_EQ(rig.panel.waitCount, QString::fromLatin1(count));
        };
    };
    // The twentieth tick shows 20 and the wait goes on; the next one ends it.
    const Step countsTwenty = [](SessionRig& rig) {
        EXPECT_EQ(rig.panel.waitCount, QStringLiteral("20"));
        EXPECT_TRUE(rig.timers.wait);
    };
    // Stands in the script right after the twenty-first tick, so the reset is seen to come with
    // that tick and not with the one that follows.
    auto endedWith = [](const char* command) {
        return [=](SessionRig& rig) {
            EXPECT_EQ(rig.line.sent.constLast(), QString::fromLatin1(command));
            ExpectIdle(rig);
        };
    };
    // Brings an operation to the middle of its wait. With nothing armed the same five ticks must
    // send nothing.
    const std::vector<Step> five = Ticks(5);
    RunRows({
        {"ReadWaitCountsTwentyTicksThenResetsOnce", Typed(1, "42"),
         Concat({{"read"}, Ticks(20), {countsTwenty, "tick", endedWith(kResetCommand), "tick"}}),
         [](SessionRig& rig) {
             // A read wait sends nothing on its ticks, so the read command and one reset are the
             // whole list, even after a further tick.
             EXPECT_EQ(rig.line.sent, (QStringList{kReadTrack1Command, kResetCommand}));
             EXPECT_EQ(rig.panel.readHint, texts::SwipeToRead());  // the timeout is silent
             EXPECT_EQ(rig.panel.notices, QStringList());
         }},
        {"WriteWaitPollsTwentyTimesThenResetsOnce", Typed(1, "42"),
         Concat({{"write"}, Ticks(20), {countsTwenty, "tick", endedWith(kResetCommand), "tick"}}),
         [](SessionRig& rig) {
             // Twenty polls for twenty-one ticks: the last tick sends the reset in place of a
             // poll, and the extra one sends neither.
             EXPECT_EQ(rig.line.sent,
                       QStringList{Frame("42")} << Repeated("1B6A", 20) << kResetCommand);
             EXPECT_EQ(rig.panel.writeHint, texts::SwipeToWrite());
             EXPECT_EQ(rig.panel.notices, QStringList());
         }},
        {"ResetWhileReading", Typed(1, "42"),
         Concat({{"read"}, five, {disableButtons, "reset", "tick"}}),
         resetEnds({kReadTrack1Command, "1B30"})},
        {"ResetWithNothingArmed", Typed(1, "42"), Concat({five, {disableButtons, "reset", "tick"}}),
         resetEnds({"1B30"})},
        {"ResetAfterReadingOnAClosedPort", Typed(1, "42"),
         Concat({{"read"}, five, {disableButtons, "close", "reset", "tick"}}),
         resetEnds({kReadTrack1Command})},
        {"ResetAfterWritingOnAClosedPort", Typed(1, "42"),
         Concat({{"write"}, five, {disableButtons, "close", "reset", "tick"}}),
         resetEnds(QStringList{Frame("42")} << Repeated("1B6A", 5))},
        {"StatusOnAClosedPortSendsNothing",
         Typed(1, "42"),
         {"close", "status", "tick"},
         [](SessionRig& rig) {
             EXPECT_EQ(rig.line.sent, QStringList());
             EXPECT_EQ(rig.panel.notices, QStringList());
             ExpectIdle(rig);
         }},
        {"ClosingThePortEndsTheWaitAndLaterTicksPollNothing", Typed(1, "42"),
         Concat({{"write"}, Ticks(7), {"close"}, Ticks(3), {"reopen", "tick"}}),
         [](SessionRig& rig) {
             // Seven ticks gave seven polls. The three on the closed port and the one after
             // reopening add none: closing ends the write for good, and opening the port again
             // does not resume it.
             EXPECT_EQ(rig.line.sent, QStringList{Frame("42")} << Repeated("1B6A", 7));
             EXPECT_EQ(rig.panel.notices, QStringList());
             ExpectIdle(rig);
         }},
        {"CardAtCountTwentyIsReadAndTheWaitStartsAgain", Typed(1, "42"),
         Concat({{"read"}, Ticks(20), {"1B73313233343F1C", "tick"}}),
         [](SessionRig& rig) {
             // The reply arrives after tick twenty, just before the tick that would end the wait.
             // 31323334 between 1B73 and 3F1C is "1234"; the read command then goes out again and
             // the next tick counts from 1.
             EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("1234"));
             EXPECT_EQ(rig.panel.readHint, texts::ReadDone());
             EXPECT_EQ(rig.panel.waitCount, QStringLiteral("1"));
             EXPECT_EQ(rig.line.sent, Repeated(kReadTrack1Command, 2));
             EXPECT_TRUE(rig.session.Armed());
         }},
        // Pressing Read again starts the count afresh but keeps the timer's
        // phase; a card read begins a full interval.
        {"ReadPressedWhileCountingKeepsThePhase", Typed(1, "42"),
         Concat({{"read"}, Ticks(12), {"read", "tick"}}), phaseAndCount(1, "1")},
        {"CompleteReplyStartsTheWaitAfresh", Typed(1, "42"),
         Concat({{"read"}, Ticks(12), {"1B73313233343F1C", "tick"}}), phaseAndCount(2, "1")},
    });
}

// --- Reading: one reply, by tracks and content ---

TEST(CardBehaviour, ReadReply) {
    // What an earlier card left on the panel.
    const Step earlier = [](SessionRig& rig) {
        // Placed after "read" in the scripts and not among the settings, because the press itself
        // empties the memos, and the old texts would be gone before the reply came.
        rig.panel.SetTrackText(1, QStringLiteral("old 1"));
        rig.panel.SetTrackText(2, QStringLiteral("old 2"));
        rig.panel.status = QStringLiteral("earlier");
    };
    // Takes both memos as expected after the reply. An unticked track keeps its old text after a
    // good read, while a read error empties both memos, ticked or not, and leaves the earlier
    // status standing.
    auto shows = [](const char* memo1, const char* memo2, bool error) {
        return [=](SessionRig& rig) {
            EXPECT_EQ(rig.panel.track(1).text, QString::fromUtf8(memo1));
            EXPECT_EQ(rig.panel.track(2).text, QString::fromUtf8(memo2));
            EXPECT_EQ(rig.panel.readHint, error ? texts::ReadFailed() : texts::ReadDone());
            EXPECT_EQ(rig.panel.status, error ? QStringLiteral("earlier") : texts::ReadShown());
            EXPECT_EQ(rig.panel.notices, QStringList());
            // Read again, with a fresh wait.
            ASSERT_EQ(rig.line.sent.size(), 2);
            // The size is asserted first, as at(1) on a shorter list would be out of range.
            EXPECT_EQ(rig.line.sent.at(1), rig.line.sent.at(0));
            EXPECT_TRUE(rig.session.Armed());
            // One phase from the press and one from the reply.
            EXPECT_EQ(rig.timers.waitPhases, 2);
        };
    };
    // The first row even splits the end marker 3F1C between two chunks; the reply is complete once
    // both bytes are in. In EndMarkerWithoutTheModesStart the reply lacks the 1D that parts the
    // tracks in 1B7341421D37383F1C: the read counts as done, but both memos stay as they were.
    RunRows({
        {"TrackOneAloneInManyChunks",
         Ticked(true, false),
         {"read", earlier, "1B", "73", "3132", "33", "343F", "1C"},
         shows("1234", "old 2", false)},
        {"ReadErrorBesideTheEndMarker",
         Ticked(true, false),
         {"read", earlier, "1B72713F1C"},
         shows("", "", true)},
        {"ReadErrorAcrossChunks",
         Ticked(false, true),
         {"read", earlier, "1B72", "71"},
         shows("", "", true)},
        {"EndMarkerAlone",
         Ticked(false, true),
         {"read", earlier, "3F1C"},
         shows("old 1", "old 2", false)},
        {"EndMarkerWithoutTheModesStart",
         Ticked(true, true),
         {"read", earlier, "1B7331323F1C"},
         shows("old 1", "old 2", false)},
        {"ChineseTrackData",
         Ticked(true, false),
         {"read", earlier, "1B73B4AE3F1C"},
         shows("串", "old 2", false)},
    });
}

TEST(CardBehaviour, ReadPress) {
    RunRows({
        // Nothing is read, but the wait counts as for any press: its end
        // resets the device.
        {"NoTrackTickedReadsNothingAndTheWaitCountsOn",
         [](FakePanel& panel) { panel.track(1).text = QStringLiteral("old"); },
         Concat({{"read", "1B7341421D37383F1C"}, Ticks(20)}),
         [](SessionRig& rig) {
             EXPECT_EQ(rig.panel.readHint, texts::SwipeToRead());
             EXPECT_EQ(rig.panel.track(1).text, QString());
             EXPECT_EQ(rig.line.sent, QStringList());
             EXPECT_TRUE(rig.timers.wait);
             EXPECT_EQ(rig.panel.waitCount, QStringLiteral("20"));
             rig.Run({"tick"});
             EXPECT_EQ(rig.line.sent, QStringList{"1B30"});
             ExpectIdle(rig);
         }},
        // The boxes are read again after each card; none ticked ends the read.
        {"TracksAreReadAgainFromTheBoxesAfterEachCard",
         Ticked(true, false),
         {"read", [](SessionRig& rig) { rig.panel.SetTrackBox(2, true); }, "1B73313233343F1C",
          [](SessionRig& rig) {
              EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("1234"));
              EXPECT_EQ(rig.line.sent, (QStringList{kReadTrack1Command, kReadBothCommand}));
              rig.panel.SetTrackBox(1, false);
              rig.panel.SetTrackBox(2, false);
          },
          "1B7341421D37383F1C", "1B7341421D37383F1C"},
         [](SessionRig& rig) {
             EXPECT_EQ(rig.panel.track(1).text, QStringLiteral("AB"));
             EXPECT_EQ(rig.panel.track(2).text, QStringLiteral("78"));
             EXPECT_EQ(rig.panel.readHint, texts::ReadDone());
             EXPECT_EQ(rig.line.sent.size(), 2);
             ExpectIdle(rig);
         }},
    });
}

// --- Two data files: the shorter one ends its track, the other goes on ---

TEST(CardBehaviour, TwoDataFiles) {
    // The number of lines in each track's file.
    struct Lengths {
        const char* name;
        int track1, track2;
    };
    // The type is spelled out in the list because a range-for cannot deduce an element type from
    // bare inner braces.
    for (const Lengths& row : {Lengths{"Track2Shorter", 3, 2}, Lengths{"Track1Shorter", 2, 3},
                               Lengths{"SameLength", 2, 2}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        SessionRig rig;
        for (int track = 1; track <= 2; ++track) {
            const int lines = track == 1 ? row.track1 : row.track2;
            QByteArray bytes;
            // A line is the track number followed by the line number, so track 1 holds 11, 12, 13
            // and track 2 holds 21, 22. Any mix-up of tracks or lines shows in the frames.
            for (int line = 1; line <= lines; ++line)
                bytes += QByteArray::number(track) + QByteArray::number(line) + "\n";
            const QString path = dir.filePath(QString::number(track));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            // QFile buffers what is written, so the file is closed before its path is handed to
            // the session.
            file.close();
            rig.panel.SetTrackBox(track, true);
            rig.panel.SetDataFileBox(track, true);
            rig.session.BrowseStarted(track);
            rig.session.BrowseChosen(track, path);
        }
        // The longer file decides: with 3 and 2 lines, three cards are written.
        const int cards = qMax(row.track1, row.track2);
        rig.Run({"write"});
        // One press serves the whole run; each success but the last brings out the next frame.
        for (int card = 0; card < cards; ++card) rig.Run({"1B7270"});

        // For 3 and 2 lines this gives the frames 11 with 21, 12 with 22, and 13 alone, and the
        // log 11, 21, 12, 22, 13. On a shared card track 1 is logged first.
        QStringList frames, log;
        for (int card = 1; card <= cards; ++card) {
            // Named variables, because Frame is given pointers into their bytes, which must stay
            // valid during the call.
            const QByteArray one = "1" + QByteArray::number(card);
            const QByteArray two = "2" + QByteArray::number(card);
            const bool first = card <= row.track1, second = card <= row.track2;
            frames << Frame(first ? one.constData() : nullptr, second ? two.constData() : nullptr);
            if (first) log << texts::LogEntry(1, QString::fromLatin1(one));
            if (second) log << texts::LogEntry(2, QString::fromLatin1(two));
        }
        EXPECT_EQ(rig.line.sent, frames);
        EXPECT_EQ(rig.panel.log, log);
        // Track 1 moves on first, so at equal lengths track 2 finishes last.
        EXPECT_EQ(rig.panel.status, texts::FileDone(row.track1 > row.track2 ? 1 : 2));
        // Counts cards, not lines: the five lines of the 3 and 2 case make three cards.
        EXPECT_EQ(rig.panel.writeHint, texts::RunDone(cards));
        EXPECT_EQ(rig.panel.notices, QStringList());
        // A finished file clears its track's boxes and its path, so after the run neither track is
        // left ticked for another press.
        for (int track = 1; track <= 2; ++track) {
            EXPECT_FALSE(rig.panel.track(track).ticked);
            EXPECT_FALSE(rig.panel.track(track).dataFile);
            EXPECT_EQ(rig.panel.track(track).filePath, QString());
        }
        ExpectIdle(rig);
    }
}

}  // namespace
}  // namespace kx518
