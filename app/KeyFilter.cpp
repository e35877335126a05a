#include "app/KeyFilter.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include "app/Widgets.h"

namespace kx518 {

int TypedByte(const QKeyEvent& event) {
    const int key = event.key();
    if ((event.modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    switch (key) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
            return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Escape:
            return 27;
        default:
            break;
    }
    // Other function and editing keys type nothing, also where the platform
    // gives them a text: X11 gives Delete the text DEL (127), which the
    // track 2 and number filters would drop, leaving Delete dead there.
    if (key >= Qt::Key_Escape && key <= Qt::Key_Direction_R) return -1;
    const QString text = event.text();
    if (text.isEmpty()) return -1;
    const char16_t code = text.at(0).unicode();
    return text.size() == 1 && code < 256 ? code : 256;
}

bool Track1MemoAccepts(unsigned char key) {
    return key == 8 || key == 9 || (key >= 32 && key <= 127);
}
bool Track2MemoAccepts(unsigned char key) {
    return key == 8 || key == 9 || (key >= 48 && key <= 63);
}
bool StepEditAccepts(unsigned char key) {
    return key == 8 || key == 9 || (key >= 49 && key <= 57);
}
bool CountEditAccepts(unsigned char key) {
    return key == 8 || key == 9 || (key >= 48 && key <= 57);
}

namespace {

bool Takes(const KeyPressFilter::Handler& handler, QObject* sender, int typed) {
    // Codes beyond one byte stand for characters outside the 7-bit set: the
    // filters drop every code from 128 up, so 255 stands for all of them.
    char key = static_cast<char>(typed > 255 ? 255 : typed);
    handler(sender, key);
    return key != 0;
}

void JudgeInsertedText(QObject* target, const KeyPressFilter::Handler& handler) {
    // A pasted character is judged as if typed: Tab, Backspace and line
    // breaks put no character in when typed, so they are left out here too.
    CharacterJudge judge = [handler, target](QChar c) {
        return c.isPrint() && Takes(handler, target, c.unicode());
    };
    if (auto* memo = qobject_cast<TrackMemo*>(target)) {
        memo->SetCharacterJudge(std::move(judge));
    } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
        JudgeLineEdit(edit, std::move(judge));
    }
}

}  // namespace

KeyPressFilter::KeyPressFilter(QObject* target, Handler handler)
    : QObject(target), m_handler(std::move(handler)) {
    // Every filter takes 7-bit characters only, which need no input method;
    // text an input method commits would not arrive as key presses.
    if (target->isWidgetType())
        static_cast<QWidget*>(target)->setAttribute(Qt::WA_InputMethodEnabled, false);
    target->installEventFilter(this);
    JudgeInsertedText(target, m_handler);
}

bool KeyPressFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::InputMethod) {
        // Committed text is typed text: it gets in only when the filter
        // takes every character of it.
        for (const QChar c : static_cast<QInputMethodEvent*>(event)->commitString()) {
            if (!Takes(m_handler, watched, c.unicode())) return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const int typed = TypedByte(*static_cast<QKeyEvent*>(event));
    if (typed < 0) return false;
    return !Takes(m_handler, watched, typed);
}

}  // namespace kx518
