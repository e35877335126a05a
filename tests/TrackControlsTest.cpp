// The track panel: which characters each field takes, how much can be typed
// or pasted, the run count's arrows, and the four states of a card track.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <string>
#include <utility>
#include <vector>

#include "app/KeyFilter.h"
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "support/WindowFixture.h"

namespace {

using kx518test::WindowFixture;

// ---- The filters as byte predicates -------------------------------------

struct FilterRanges {
    const char* name;
    bool (*accepts)(unsigned char);
    std::vector<std::pair<int, int>> accepted;  // inclusive ranges
};

// Runs each filter over all 256 codes, so a code wrongly let in is found as well as one wrongly
// kept out. Codes 8 and 9 pass in each filter; the step field leaves out '0', and track 2 takes 48
// to 63, the digits and : ; < = > ?.
TEST(KeyFilterTest, EachFilterAcceptsExactlyItsCodes) {
    const FilterRanges kFilters[] = {
        {"card track 1 memo", kx518::Track1MemoAccepts, {{8, 9}, {32, 127}}},
        {"card track 2 memo", kx518::Track2MemoAccepts, {{8, 9}, {48, 63}}},
        {"step field", kx518::StepEditAccepts, {{8, 9}, {'1', '9'}}},
        {"run count", kx518::CountEditAccepts, {{8, 9}, {'0', '9'}}},
    };
    for (const FilterRanges& filter : kFilters) {
        // An int, because an unsigned char wraps from 255 to 0 and would never reach 256.
        for (int code = 0; code < 256; ++code) {
            bool expected = false;
            for (const auto& [low, high] : filter.accepted)
                expected = expected || (code >= low && code <= high);
            EXPECT_EQ(filter.accepts(static_cast<unsigned char>(code)), expected)
                << filter.name << ", code " << code;
        }
    }
}

TEST(KeyFilterTest, KeysBecomeTheBytesTheyType) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        // The byte the key types, 0 to 255; 256 stands for a character that does not fit one byte,
        // and -1 for a key that types nothing.
        int typed;
    };
    // Control with a letter gives the letter's place in the alphabet, so ctrl+v is 22, and this
    // must also come out when the event has no text. Delete is the opposite case: its text is 7F,
    // and the result is still -1.
    const Case kCases[] = {
        {"letter", Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), 'a'},
        {"shifted letter", Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), 'A'},
        {"keypad digit", Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"), '5'},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"), 8},
        {"tab", Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), 9},
        {"return", Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), 13},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), 13},
        {"escape", Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), 27},
        {"ctrl+c", Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), 3},
        {"ctrl+v", Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"), 22},
        {"ctrl+x", Qt::Key_X, Qt::ControlModifier, QStringLiteral("\x18"), 24},
        {"ctrl+z", Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"), 26},
        {"ctrl+v without text", Qt::Key_V, Qt::ControlModifier, QString(), 22},
        {"latin-1 letter", Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é"), 0xE9},
        {"chinese character", Qt::Key_unknown, Qt::NoModifier, QStringLiteral("磁"), 256},
        // Editing keys type nothing, also where the platform gives them a
        // text (X11 gives Delete the text DEL).
        {"delete", Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"), -1},
        {"arrow", Qt::Key_Left, Qt::NoModifier, QString(), -1},
        {"home", Qt::Key_Home, Qt::NoModifier, QString(), -1},
    };
    for (const Case& c : kCases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(kx518::TypedByte(event), c.typed) << c.name;
    }
}

// ---- The fields of a live window ------------------------------------------

class TrackControlsTest : public WindowFixture {
  protected:
    QWidget* field(const char* name) const {
        return form->findChild<QWidget*>(QLatin1String(name));
    }

    // The fields are of two kinds, plain-text memos and line edits, and these helpers hide the
    // difference. Another widget type would give a null pointer in the second cast.
    static QString textOf(QWidget* widget) {
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
        return qobject_cast<QLineEdit*>(widget)->text();
    }
    static void setTextOf(QWidget* widget, const QString& text) {
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            memo->setPlainText(text);
            // setPlainText leaves the cursor at the start, while QLineEdit::setText leaves it at
            // the end. Moving it makes typed keys append in both: "AB" and then C gives "ABC".
            memo->moveCursor(QTextCursor::End);
        } else {
            qobject_cast<QLineEdit*>(widget)->setText(text);
        }
    }
    static void selectAll(QWidget* widget) {
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            memo->selectAll();
        } else {
            qobject_cast<QLineEdit*>(widget)->selectAll();
        }
    }

    // Types keys as the operator does: '\b' is Backspace, '\r' Enter, '\x1b'
    // Escape, every other character its own key.
    static void typeKeys(QWidget* widget, const QString& keys) {
        widget->setFocus();
        for (const QChar c : keys) {
            switch (c.unicode()) {
                case '\b':
                    QTest::keyClick(widget, Qt::Key_Backspace);
                    break;
                case '\r':
                    QTest::keyClick(widget, Qt::Key_Return);
                    break;
                case 0x1b:
                    QTest::keyClick(widget, Qt::Key_Escape);
                    break;
                default:
                    // toLatin1 suits the ASCII keys this helper is used with. Characters outside
                    // ASCII need sendKeyEvent with their own text, as NonAsciiCharactersAreDropped
                    // does.
                    QTest::keyClick(widget, c.toLatin1());
                    break;
            }
        }
    }

    // Calls the slot by name, since QPlainTextEdit and QLineEdit both have one called paste;
    // Ctrl+V would not do, as these fields ignore it. The clipboard keeps the text afterwards.
    static void pasteInto(QWidget* widget, const QString& clipboard) {
        QApplication::clipboard()->setText(clipboard);
        ASSERT_TRUE(QMetaObject::invokeMethod(widget, "paste"));
    }

    // Drops text as a drag from another program ends over the field, past the
    // end of its text.
    static void dropInto(QWidget* widget, const QString& text) {
        auto* memo = qobject_cast<QPlainTextEdit*>(widget);
        // A memo is a scroll area, and its viewport, not the memo itself, receives the drag
        // events.
        QWidget* target = memo ? memo->viewport() : widget;
        QMimeData data;
        data.setText(text);
        const QPoint at(target->width() - 2, target->height() - 2);
        // The enter event comes first, as in a real drag, and must be accepted: a widget that
        // refuses it gets no drop. The point lies two pixels inside the lower right corner, beyond
        // short text.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        ASSERT_TRUE(drop.isAccepted());
    }

    // Opens the port and ticks both card tracks, so every field takes keys.
    void enableBothTracks() {
        // The port comes first: the track boxes are disabled until it is open, and the memos and
        // step fields until their track is ticked.
        openPort();
        setTicked(form->TK2CheckBox, true);
        setTicked(form->TK3CheckBox, true);
    }
};

TEST_F(TrackControlsTest, FieldsKeepOnlyTheirOwnCharacters) {
    enableBothTracks();
    struct Case {
        const char* field;
        const char* start;
        const char* keys;
        const char* expected;
    };
    // Enter, Escape and refused characters leave the text alone, and the accepted ones around them
    // still go in: "a5 0b9-" in a step field drops a, space, 0, b and the minus and leaves 59. The
    // run count takes 0 and leading zeros, which the step fields do not.
    const Case kCases[] = {
        {"Track2Memo", "", "Ab 1%~{}z", "Ab 1%~{}z"},
        {"Track2Memo", "AB", "\rC\x1b", "ABC"},
        {"Track2Memo", "ABC", "\b\bx", "Ax"},
        {"Track3Memo", "", "12=?;ab :<>9/@", "12=?;:<>9"},
        {"Track3Memo", "12", "\r3\x1b", "123"},
        {"Track3Memo", "123", "\b", "12"},
        {"TK2StepEdit", "", "10", "1"},
        {"TK2StepEdit", "", "a5 0b9-", "59"},
        {"TK2StepEdit", "1", "\b", ""},
        {"TK3StepEdit", "", "07", "7"},
        {"TK3StepEdit", "3", "\b0\r", ""},
        {"WriteCountEdit", "", "0", "0"},
        {"WriteCountEdit", "", "00012", "00012"},
        {"WriteCountEdit", "", "1a-2.3e", "123"},
        {"WriteCountEdit", "1", "\b", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.field) + " typed \"" + c.keys + "\"");
        QWidget* widget = field(c.field);
        ASSERT_NE(widget, nullptr);
        // A disabled field ignores keys, so a row that expects nothing new would pass without the
        // filter being asked.
        ASSERT_TRUE(widget->isEnabled());
        setTextOf(widget, QString::fromLatin1(c.start));
        typeKeys(widget, QString::fromLatin1(c.keys));
        EXPECT_EQ(textOf(widget), QString::fromLatin1(c.expected));
    }
}

TEST_F(TrackControlsTest, NonAsciiCharactersAreDropped) {
    enableBothTracks();
    for (const char* name :
         {"Track2Memo", "Track3Memo", "TK2StepEdit", "TK3StepEdit", "WriteCountEdit"}) {
        SCOPED_TRACE(name);
        QWidget* widget = field(name);
        setTextOf(widget, QString());
        widget->setFocus();
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_Eacute, QStringLiteral("é"),
                            Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QStringLiteral("磁"),
                            Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QStringLiteral("１"),
                            Qt::NoModifier);
        EXPECT_EQ(textOf(widget), QString());

        // No input method serves these fields, and text one commits all the
        // same passes the filter like typed text.
        EXPECT_FALSE(widget->testAttribute(Qt::WA_InputMethodEnabled));
        // A commit is judged as a whole: "1磁" leaves nothing, not even its 1. A paste differs,
        // keeping the characters that fit.
        for (const QString& committed : {QStringLiteral("磁道"), QStringLiteral("1磁")}) {
            QInputMethodEvent commit;
            commit.setCommitString(committed);
            QApplication::sendEvent(widget, &commit);
            EXPECT_EQ(textOf(widget), QString()) << committed.toStdString();
        }
        QInputMethodEvent digits;
        digits.setCommitString(QStringLiteral("12"));
        QApplication::sendEvent(widget, &digits);
        // Not compared with "12", because TK3StepEdit holds a single character.
        EXPECT_FALSE(textOf(widget).isEmpty());
    }
}

TEST_F(TrackControlsTest, DeleteKeyEditsEveryField) {
    // Delete is an editing key, not a typed character, in every field.
    enableBothTracks();
    for (const char* name : {"Track2Memo", "Track3Memo", "TK2StepEdit", "WriteCountEdit"}) {
        SCOPED_TRACE(name);
        QWidget* widget = field(name);
        setTextOf(widget, QStringLiteral("12"));
        widget->setFocus();
        // Home puts the cursor before the 1, so Delete has a character after it to take and 2
        // remains.
        QTest::keyClick(widget, Qt::Key_Home);
        // The event carries the text 7F, a code the track 1 filter accepts. Were it treated as
        // typed text, the memo would gain a character instead of losing one.
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_Delete, QStringLiteral("\x7f"),
                            Qt::NoModifier);
        EXPECT_EQ(textOf(widget), QStringLiteral("2"));
    }
}

TEST_F(TrackControlsTest, ClipboardKeysDoNothing) {
    enableBothTracks();
    struct Case {
        const char* field;
        const char* text;
    };
    const Case kCases[] = {
        {"Track2Memo", "AB"}, {"Track3Memo", "12"},     {"TK2StepEdit", "12"},
        {"TK3StepEdit", "5"}, {"WriteCountEdit", "12"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.field);
        QWidget* widget = field(c.field);
        const QString text = QString::fromLatin1(c.text);
        setTextOf(widget, QString());
        // Typed rather than set, so that there is an edit for Ctrl+Z to undo.
        typeKeys(widget, text);
        ASSERT_EQ(textOf(widget), text);
        // A 7 passes the filter of each of the five fields, so the filter alone would not stop it.
        // It also marks the clipboard: if it is still there at the end, copy wrote nothing.
        QApplication::clipboard()->setText(QStringLiteral("7"));

        QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(textOf(widget), text) << "paste";
        QTest::keyClick(widget, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(textOf(widget), text) << "undo";
        // Cut and copy act on a selection, so without one they would change nothing even if they
        // worked.
        selectAll(widget);
        QTest::keyClick(widget, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(textOf(widget), text) << "cut";
        selectAll(widget);
        QTest::keyClick(widget, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("7")) << "copy";
    }
}

TEST_F(TrackControlsTest, TypingStopsAtTheLengthLimit) {
    enableBothTracks();
    struct Case {
        const char* field;
        char key;
        int limit;
    };
    const Case kCases[] = {
        {"Track2Memo", 'A', 76}, {"Track3Memo", '1', 37},    {"TK2StepEdit", '1', 9},
        {"TK3StepEdit", '1', 1}, {"WriteCountEdit", '1', 9},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.field);
        QWidget* widget = field(c.field);
        setTextOf(widget, QString());
        // Four keys more than fit: for Track3Memo 41 are typed and 37 stay.
        typeKeys(widget, QString(c.limit + 4, QLatin1Char(c.key)));
        EXPECT_EQ(textOf(widget), QString(c.limit, QLatin1Char(c.key)));
    }
}

TEST_F(TrackControlsTest, TypingOverASelectionAtTheLimitReplacesIt) {
    enableBothTracks();
    // The memo is full at 37, but the selection counts as room: the new key replaces it, giving
    // length 1.
    setTextOf(form->Track3Memo, QString(37, QLatin1Char('1')));
    form->Track3Memo->selectAll();
    typeKeys(form->Track3Memo, QStringLiteral("5"));
    EXPECT_EQ(form->Track3Memo->toPlainText(), QStringLiteral("5"));
}

// Text pasted through the context menu or dropped on a field passes the
// field's own filter character by character, as if typed, before the length
// limit cuts it.
TEST_F(TrackControlsTest, PastedAndDroppedTextPassesTheFieldsFilter) {
    enableBothTracks();
    // Of these 66 characters track 2 takes the colon alone, so after "123" the result is "123:".
    const QString letters = QStringLiteral("ab:cd\n") + QString(60, QLatin1Char('x'));
    struct Case {
        const char* name;
        const char* field;
        const char* start;
        QString inserted;
        QString expected;
    };
    // Order matters in the rows about the cut. Five x and forty 5 cut first to 37 would leave 32
    // fives; filtered first, they fill all 37 places. In the same way 0123456789 in a step field
    // loses its 0 and keeps the 9. Tab and 7F are dropped here although the track 1 filter accepts
    // their codes.
    const Case kCases[] = {
        {"accented letter and line break", "Track2Memo", "", QStringLiteral("NO.ä0001\n"),
         QStringLiteral("NO.0001")},
        {"tab, line breaks, emoji", "Track2Memo", "", QStringLiteral("A\tB\r\nC😀D"),
         QStringLiteral("ABCD")},
        {"DEL is no text", "Track2Memo", "", QStringLiteral("{|}~\x7f"), QStringLiteral("{|}~")},
        {"cut to the limit", "Track2Memo", "AB", QString(100, QLatin1Char('z')),
         QStringLiteral("AB") + QString(74, QLatin1Char('z'))},
        {"letters", "Track3Memo", "", QStringLiteral("12=?ab"), QStringLiteral("12=?")},
        {"letters after text", "Track3Memo", "123", letters, QStringLiteral("123:")},
        {"chinese and accented", "Track3Memo", "", QStringLiteral("磁道é"), QString()},
        {"filtered before the cut", "Track3Memo", "",
         QString(5, QLatin1Char('x')) + QString(40, QLatin1Char('5')),
         QString(37, QLatin1Char('5'))},
        {"letters and zeros", "TK2StepEdit", "", QStringLiteral("1a0b9"), QStringLiteral("19")},
        {"zero left out before the cut", "TK2StepEdit", "", QStringLiteral("0123456789"),
         QStringLiteral("123456789")},
        {"after digits", "TK2StepEdit", "12", QStringLiteral("x0y3\n"), QStringLiteral("123")},
        {"full-width digits", "TK2StepEdit", "", QStringLiteral("１２"), QString()},
        {"first digit that fits", "TK3StepEdit", "", QStringLiteral("0x5"), QStringLiteral("5")},
        {"full field", "TK3StepEdit", "3", QStringLiteral("7"), QStringLiteral("3")},
        {"sign and overlong", "WriteCountEdit", "", QStringLiteral("-1234567890"),
         QStringLiteral("123456789")},
        {"thousands gap", "WriteCountEdit", "", QStringLiteral("1 000"), QStringLiteral("1000")},
        {"emoji", "WriteCountEdit", "12", QStringLiteral("😀3"), QStringLiteral("123")},
    };
    const std::pair<const char*, void (*)(QWidget*, const QString&)> kRoutes[] = {
        {"pasted", pasteInto},
        {"dropped", dropInto},
    };
    for (const auto& [route, insert] : kRoutes) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.field) + ", " + c.name + ", " + route);
            QWidget* widget = field(c.field);
            setTextOf(widget, QString::fromLatin1(c.start));
            insert(widget, c.inserted);
            EXPECT_EQ(textOf(widget), c.expected);
        }
    }

    // A full memo takes nothing more, and a selection is replaced.
    setTextOf(form->Track3Memo, QString(37, QLatin1Char('1')));
    pasteInto(form->Track3Memo, QStringLiteral("999"));
    EXPECT_EQ(form->Track3Memo->toPlainText(), QString(37, QLatin1Char('1')));
    form->Track3Memo->selectAll();
    pasteInto(form->Track3Memo, QStringLiteral("9a9"));
    EXPECT_EQ(form->Track3Memo->toPlainText(), QStringLiteral("99"));
}

TEST_F(TrackControlsTest, PastingIntoANumberLeavesTheCursorAfterWhatWasKept) {
    enableBothTracks();
    struct Case {
        const char* field;
        const char* start;
        int cursor;
        const char* pasted;
        const char* expected;
        int cursorAfter;
    };
    // In the second row the field has 8 digits and room for one more: the first 9 goes in after
    // 1234, the second is cut, and the cursor lands at 5. In the last row nothing is kept, so the
    // cursor stays at 0.
    const Case kCases[] = {
        {"TK2StepEdit", "15", 1, "x3y", "135", 2},
        {"WriteCountEdit", "12345678", 4, "9a9", "123495678", 5},
        {"WriteCountEdit", "12", 0, "ab", "12", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.field) + " pasted " + c.pasted);
        auto* edit = qobject_cast<QLineEdit*>(field(c.field));
        edit->setText(QString::fromLatin1(c.start));
        edit->setCursorPosition(c.cursor);
        pasteInto(edit, QString::fromLatin1(c.pasted));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(edit->cursorPosition(), c.cursorAfter);
    }

    // Typing goes on where the pasted digits ended, and the arrows step the
    // number the paste left.
    typeKeys(form->TK2StepEdit, QStringLiteral("7"));
    // The first row left "135" with the cursor at 2, between 3 and 5, so the 7 lands there.
    EXPECT_EQ(form->TK2StepEdit->text(), QStringLiteral("1375"));
    form->WriteCountEdit->clear();
    // The filter strips the label and the space and leaves 41, which the arrow must read as a
    // number.
    pasteInto(form->WriteCountEdit, QStringLiteral("次数: 41"));
    click(form->WrCouUpDown->findChild<QToolButton*>(QStringLiteral("UpArrow")));
    EXPECT_EQ(form->WriteCountEdit->text(), QStringLiteral("42"));
}

TEST_F(TrackControlsTest, TextThatTheProgramSetsIsNeitherCutNorFiltered) {
    enableBothTracks();
    // Read data and data-file records keep every character, also those no
    // key puts in.
    const QString foreign = QStringLiteral("NO.ä0001\n磁道😀\tab");
    form->Track2Memo->setPlainText(foreign);
    form->Track3Memo->setPlainText(foreign);
    EXPECT_EQ(form->Track2Memo->toPlainText(), foreign);
    EXPECT_EQ(form->Track3Memo->toPlainText(), foreign);

    // Both are longer than typing allows, 100 against 76 and 50 against 37; the limit applies to
    // what the operator puts in, not to setPlainText.
    const QString longTrack1(100, QLatin1Char('A'));
    const QString longTrack2(50, QLatin1Char('9'));
    form->Track2Memo->setPlainText(longTrack1);
    form->Track3Memo->setPlainText(longTrack2);
    EXPECT_EQ(form->Track2Memo->toPlainText(), longTrack1);
    EXPECT_EQ(form->Track3Memo->toPlainText(), longTrack2);

    // Over the limit, typing adds nothing but erasing still works.
    form->Track3Memo->moveCursor(QTextCursor::End);
    typeKeys(form->Track3Memo, QStringLiteral("1"));
    EXPECT_EQ(form->Track3Memo->toPlainText(), longTrack2);
    typeKeys(form->Track3Memo, QStringLiteral("\b"));
    // One Backspace takes one character: 50 become 49, still above 37, and the rest is not cut
    // down to the limit.
    EXPECT_EQ(form->Track3Memo->toPlainText(), longTrack2.left(49));
}

TEST_F(TrackControlsTest, TheNextNumberLeavesTheMemoAsAFreshTextWould) {
    enableBothTracks();
    // A run steps the memo's text with every card; whatever it held and
    // gets, the memo ends as setPlainText would leave it: that text, the
    // cursor at the end, nothing to undo.
    struct Case {
        const char* name;
        QString before, after;
    };
    // The surrogate row guards against working on single UTF-16 units: U+1F600 is D83D DE00 and
    // U+1F601 is D83D DE01, so the two texts differ in the second half of a pair. The carry row
    // changes four digits at once, 0999 to 1000.
    const std::vector<Case> cases = {
        {"the trailing number", QStringLiteral("NO.0028"), QStringLiteral("NO.0029")},
        {"a carry", QStringLiteral("NO.0999"), QStringLiteral("NO.1000")},
        {"longer", QStringLiteral("9"), QStringLiteral("10")},
        {"all new", QStringLiteral("abc"), QStringLiteral("xyz")},
        {"from empty", QString(), QStringLiteral("1")},
        {"to empty", QStringLiteral("1"), QString()},
        {"line breaks", QStringLiteral("A\nB1"), QStringLiteral("A\nB2")},
        {"a no-break space", QStringLiteral("A\u00A01"), QStringLiteral("A\u00A02")},
        {"a pair of surrogates",
         QStringLiteral("X") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("1"),
         QStringLiteral("X") + QString::fromUcs4(U"\U0001F601") + QStringLiteral("1")},
    };
    QPlainTextEdit fresh;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->Track2Memo->setPlainText(c.before);
        typeKeys(form->Track2Memo, QStringLiteral("5\b"));  // something to undo
        form->Track2Memo->ShowText(c.after);
        fresh.setPlainText(c.after);
        fresh.moveCursor(QTextCursor::End);
        // Compared with the plain widget's toPlainText and not with c.after, so a character that
        // Qt changes on reading back, such as the no-break space, changes on both sides.
        EXPECT_EQ(form->Track2Memo->toPlainText(), fresh.toPlainText());
        EXPECT_EQ(form->Track2Memo->document()->blockCount(), fresh.document()->blockCount());
        EXPECT_EQ(form->Track2Memo->textCursor().position(), fresh.textCursor().position());
        EXPECT_FALSE(form->Track2Memo->textCursor().hasSelection());
        // A step left in the history would let an undo bring back the number of the card before.
        EXPECT_FALSE(form->Track2Memo->document()->isUndoAvailable());
        // The operator's own edits can be undone as before.
        typeKeys(form->Track2Memo, QStringLiteral("7"));
        // Undo must stop at the text ShowText left, taking back the 7 and nothing earlier.
        form->Track2Memo->undo();
        EXPECT_EQ(form->Track2Memo->toPlainText(), fresh.toPlainText());
    }
}

// ---- The run count and its arrows -------------------------------------------

TEST_F(TrackControlsTest, RunCountArrowsStepWithinTheirRange) {
    QLineEdit* count = form->WriteCountEdit;
    auto* up = form->WrCouUpDown->findChild<QToolButton*>(QStringLiteral("UpArrow"));
    auto* down = form->WrCouUpDown->findChild<QToolButton*>(QStringLiteral("DownArrow"));
    ASSERT_TRUE(up && down);
    EXPECT_EQ(form->WrCouUpDown->Position(), 1);

    enum class Step { UpKey, DownKey, UpArrow, DownArrow };
    struct Case {
        const char* name;
        const char* start;
        Step step;
        const char* expected;
    };
    // The arrows and arrow keys stay within 1 to 32767 and write plain digits, so 999 steps to
    // 1000 without a separator. They start from the number in the field, not its text: 00012 reads
    // as 12 and becomes 13.
    const Case kCases[] = {
        {"up key from 1", "1", Step::UpKey, "2"},
        {"down key at 1 stays", "1", Step::DownKey, "1"},
        {"down arrow at 1 stays", "1", Step::DownArrow, "1"},
        {"up arrow at the top stays", "32767", Step::UpArrow, "32767"},
        {"up key at the top stays", "32767", Step::UpKey, "32767"},
        {"down arrow from the top", "32767", Step::DownArrow, "32766"},
        {"up arrow past 999 has no separator", "999", Step::UpArrow, "1000"},
        {"up key past 9999 has no separator", "9999", Step::UpKey, "10000"},
        {"down key to 999", "1000", Step::DownKey, "999"},
        {"up arrow from a typed number", "00012", Step::UpArrow, "13"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        count->setText(QString::fromLatin1(c.start));
        count->setFocus();
        switch (c.step) {
            case Step::UpKey:
                QTest::keyClick(count, Qt::Key_Up);
                break;
            case Step::DownKey:
                QTest::keyClick(count, Qt::Key_Down);
                break;
            case Step::UpArrow:
                click(up);
                break;
            case Step::DownArrow:
                click(down);
                break;
        }
        EXPECT_EQ(count->text(), QString::fromLatin1(c.expected));
    }
}

TEST_F(TrackControlsTest, TypedRunCountIsKeptAsTyped) {
    // 0 and 999999999 lie outside the arrows' range of 1 to 32767, and 00012 has zeros that a
    // conversion would lose; none of them may be corrected.
    for (const char* typed : {"0", "00012", "999999999"}) {
        SCOPED_TRACE(typed);
        form->WriteCountEdit->clear();
        typeKeys(form->WriteCountEdit, QString::fromLatin1(typed));
        form->Track2Memo->setFocus();  // leaving the field keeps it as it is
        EXPECT_EQ(form->WriteCountEdit->text(), QString::fromLatin1(typed));
    }
}

// ---- The four states of a card track --------------------------------------

struct TrackWidgets {
    // The pointers are borrowed from the form, so a value of this type is good only as long as the
    // form is.
    QCheckBox* check;
    QCheckBox* autoInc;
    QCheckBox* fileBox;
    kx518::TrackMemo* memo;
    QLineEdit* step;
    QPushButton* browse;
    QLabel* fileLabel;
    const char* sample;  // typed into the memo in the regular state
};

// The state as the operator sees it, spelled out so a mismatch reads plainly.
std::string Seen(const TrackWidgets& t) {
    // Tick and enabled state are told apart, as in "unticked/on" against "unticked/off", because a
    // box can be clear and still be there to click.
    auto box = [](const QCheckBox* b) {
        return std::string(b->isChecked() ? "ticked" : "unticked") +
               (b->isEnabled() ? "/on" : "/off");
    };
    // For the track's own box the tick alone is told, so closing the port, which disables that
    // box, does not alter the result. isVisibleTo asks whether the label would show if its window
    // did, so the window need not be on screen.
    return "track " + std::string(t.check->isChecked() ? "ticked" : "unticked") + ", auto " +
           box(t.autoInc) + ", file " + box(t.fileBox) + ", memo " +
           (t.memo->isEnabled() ? "on" : "off") +
           (t.memo->toPlainText().isEmpty() ? " empty" : " filled") + ", step " +
           (t.step->isEnabled() ? "on" : "off") + ", browse " +
           (t.browse->isEnabled() ? "on" : "off") + ", label " +
           (t.fileLabel->isVisibleTo(t.fileLabel->window()) ? "shown" : "hidden");
}

// An off track has an empty memo and its other controls disabled, so turning a track off throws
// the memo's text away.
const std::string kOff =
    "track unticked, auto unticked/off, file unticked/off, memo off empty, step off, browse off, "
    "label hidden";
const std::string kRegular =
    "track ticked, auto unticked/on, file unticked/on, memo on filled, step on, browse off, label "
    "hidden";
// Differs from the regular state in the auto tick alone, for the memo stays open to typing.
const std::string kConsecutive =
    "track ticked, auto ticked/on, file unticked/on, memo on filled, step on, browse off, label "
    "hidden";
// The file box is ticked but no file is chosen yet, so the label stays hidden and the memo keeps
// the typed text, though it is now closed to typing.
const std::string kDataFile =
    "track ticked, auto unticked/on, file ticked/on, memo off filled, step on, browse on, label "
    "hidden";

class TrackStateTest : public TrackControlsTest {
  protected:
    // Card track 1 is wired to the TK2 controls and card track 2 to the TK3 ones, one off from the
    // widget names. TK1CheckBox belongs to neither. Numbers other than 1 give the second track.
    TrackWidgets cardTrack(int number) const {
        if (number == 1)
            return {form->TK2CheckBox, form->TK2AutoIncCheckBox,
                    form->tk2filename, form->Track2Memo,
                    form->TK2StepEdit, form->tk2Sb,
                    form->tk2disp,     "NO.0001"};
        return {form->TK3CheckBox, form->TK3AutoIncCheckBox,
                form->tk3filename, form->Track3Memo,
                form->TK3StepEdit, form->tk3Sb,
                form->tk3disp,     "1234=5"};
    }

    // Ticks a track and types its sample, as an operator starts.
    void startRegular(const TrackWidgets& t) {
        // Needs an open port and an empty memo, since the sample is typed after whatever is there.
        // A failed ASSERT ends this helper but not the test that called it.
        setTicked(t.check, true);
        typeKeys(t.memo, QString::fromLatin1(t.sample));
        ASSERT_EQ(t.memo->toPlainText(), QString::fromLatin1(t.sample));
    }

    // Binds a track to a data file through its browse button.
    void chooseDataFile(const TrackWidgets& t, const QByteArray& content) {
        // The name carries the track box's object name, so the two tracks do not share a file.
        const QString path = tempPath(QStringLiteral("cards-%1.txt").arg(t.check->objectName()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before the browse button is clicked, so the content is written out when the
        // program reads it.
        file.close();
        // The answer has to be waiting before the click, because the click is what opens the
        // dialog. The browse button is enabled only while the file box is ticked, so callers tick
        // that first.
        boxes->answerNextFileDialog(path);
        click(t.browse);
        ASSERT_TRUE(waitUntil([&] { return t.fileLabel->isVisibleTo(form.get()); }));
        ASSERT_EQ(t.fileLabel->text(), path);
    }
};

TEST_F(TrackStateTest, TrackStatesFollowTheirTransitions) {
    openPort();
    enum Box { Track, Auto, File };
    struct Case {
        const char* name;
        // Applied in order after the track is ticked and its sample typed; an empty list checks
        // the regular state itself.
        std::vector<std::pair<Box, bool>> afterRegular;  // clicks after ticking the track
        const std::string* expected;
    };
    // Auto and file exclude each other: ticking one releases the other, so {Auto, File} ends the
    // same as {File}, and {File, Auto} the same as {Auto}.
    const Case kCases[] = {
        {"off -> regular", {}, &kRegular},
        {"regular -> consecutive", {{Auto, true}}, &kConsecutive},
        {"consecutive -> regular", {{Auto, true}, {Auto, false}}, &kRegular},
        {"regular -> data-file", {{File, true}}, &kDataFile},
        {"data-file -> regular", {{File, true}, {File, false}}, &kRegular},
        {"consecutive -> data-file", {{Auto, true}, {File, true}}, &kDataFile},
        {"data-file -> consecutive", {{File, true}, {Auto, true}}, &kConsecutive},
        {"regular -> off", {{Track, false}}, &kOff},
        {"consecutive -> off", {{Auto, true}, {Track, false}}, &kOff},
        {"data-file -> off", {{File, true}, {Track, false}}, &kOff},
    };
    for (int number : {1, 2}) {
        const TrackWidgets track = cardTrack(number);
        const TrackWidgets other = cardTrack(3 - number);
        for (const Case& c : kCases) {
            SCOPED_TRACE("card track " + std::to_string(number) + ": " + c.name);
            // Checks the clean-up of the row before too: unticking the track must have emptied the
            // memo, or the next sample would be typed after old text.
            ASSERT_EQ(Seen(track), kOff);
            startRegular(track);
            for (const auto& [box, ticked] : c.afterRegular) {
                setTicked(box == Track  ? track.check
                          : box == Auto ? track.autoInc
                                        : track.fileBox,
                          ticked);
            }
            EXPECT_EQ(Seen(track), *c.expected);
            EXPECT_EQ(Seen(other), kOff);  // the other track is left alone
            setTicked(track.check, false);
        }
    }
}

TEST_F(TrackStateTest, UntickingATrackBoundToADataFileTurnsItOff) {
    openPort();
    const TrackWidgets track = cardTrack(1);
    setTicked(track.check, true);
    setTicked(track.fileBox, true);
    chooseDataFile(track, "CARD-1\nCARD-2\n");
    // The memo shows the first line of the file, without its line break.
    EXPECT_EQ(track.memo->toPlainText(), QStringLiteral("CARD-1"));

    setTicked(track.check, false);
    EXPECT_EQ(Seen(track), kOff);
    // The label drops the path for "文件名", so an old path cannot show when the label next appears.
    EXPECT_EQ(track.fileLabel->text(), QStringLiteral("文件名"));
}

TEST_F(TrackStateTest, TickingAutoIncrementReleasesTheDataFile) {
    openPort();
    const TrackWidgets track = cardTrack(2);
    setTicked(track.check, true);
    setTicked(track.fileBox, true);
    chooseDataFile(track, "1111\n2222\n");

    // A file is bound by now, which asks more than the ticks alone: the path, the label and the
    // browse button all have to be let go, and the memo opened for typing again.
    setTicked(track.autoInc, true);
    EXPECT_FALSE(track.fileBox->isChecked());
    EXPECT_FALSE(track.browse->isEnabled());
    EXPECT_FALSE(track.fileLabel->isVisibleTo(form.get()));
    EXPECT_EQ(track.fileLabel->text(), QStringLiteral("文件名"));
    EXPECT_TRUE(track.memo->isEnabled());
    EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(TrackStateTest, TheTwoTracksKeepTheirOwnBoxes) {
    openPort();
    const TrackWidgets first = cardTrack(1);
    const TrackWidgets second = cardTrack(2);
    startRegular(first);
    startRegular(second);
    setTicked(first.autoInc, true);
    setTicked(second.fileBox, true);
    EXPECT_EQ(Seen(first), kConsecutive);
    EXPECT_EQ(Seen(second), kDataFile);
    // The roles are swapped here one track at a time, so a box wired to the wrong track would show
    // in one of the two results.
    setTicked(second.autoInc, true);
    setTicked(first.fileBox, true);
    EXPECT_EQ(Seen(first), kDataFile);
    EXPECT_EQ(Seen(second), kConsecutive);
}

TEST_F(TrackStateTest, WithThePortNeverOpenedOnlyTheRunCountResponds) {
    for (int number : {1, 2}) {
        const TrackWidgets track = cardTrack(number);
        // Plain clicks instead of setTicked, because these boxes are disabled and must not change.
        click(track.check);
        click(track.autoInc);
        click(track.fileBox);
        typeKeys(track.memo, QStringLiteral("12"));
        EXPECT_EQ(Seen(track), kOff) << "card track " << number;
    }
    EXPECT_FALSE(form->TK1CheckBox->isEnabled());

    form->WriteCountEdit->clear();
    typeKeys(form->WriteCountEdit, QStringLiteral("7"));
    EXPECT_EQ(form->WriteCountEdit->text(), QStringLiteral("7"));
    click(form->WrCouUpDown->findChild<QToolButton*>(QStringLiteral("UpArrow")));
    EXPECT_EQ(form->WriteCountEdit->text(), QStringLiteral("8"));
}

TEST_F(TrackStateTest, ClosingThePortLeavesTheTracksAsTheyAre) {
    openPort();
    const TrackWidgets first = cardTrack(1);
    const TrackWidgets second = cardTrack(2);
    startRegular(first);
    setTicked(first.autoInc, true);
    startRegular(second);
    setTicked(second.fileBox, true);

    click(form->ToolButton6);
    ASSERT_FALSE(form->ComPort1->IsOpen());
    EXPECT_FALSE(first.check->isEnabled());
    EXPECT_FALSE(second.check->isEnabled());
    // Closing disables the track boxes but keeps ticks and texts, so both descriptions are as they
    // were before.
    EXPECT_EQ(Seen(first), kConsecutive);
    EXPECT_EQ(Seen(second), kDataFile);
    EXPECT_FALSE(form->TK1CheckBox->isEnabled());

    // The track's other controls stay usable; the ticked box cannot change.
    typeKeys(first.memo, QStringLiteral("2"));
    EXPECT_EQ(first.memo->toPlainText(), QStringLiteral("NO.00012"));
    setTicked(first.autoInc, false);
    EXPECT_EQ(Seen(first), kRegular);
    // A plain click on a disabled box; the tick must hold, so the track cannot be turned off until
    // the port is open again.
    click(first.check);
    EXPECT_TRUE(first.check->isChecked());

    openPort();
    EXPECT_TRUE(first.check->isEnabled());
    EXPECT_TRUE(second.check->isEnabled());
    // Regular, not consecutive: the change made while the port was closed survives the reopening.
    EXPECT_EQ(Seen(first), kRegular);
    EXPECT_EQ(Seen(second), kDataFile);
}

}  // namespace
