#pragma once
// Key filters of the track fields. A filter sees the typed character as one
// byte and drops it by setting it to 0; every code from 128 up is outside
// every accepted range, so non-ASCII text never gets in by typing, nor by
// pasting or dropping, which pass the same filter character by character.

#include <QObject>
#include <functional>

class QKeyEvent;

namespace kx518 {

// The byte a key press types, as the filters see it: control letters give
// their control codes (Ctrl+V 22), Backspace 8, Tab 9, Enter 13, Escape 27,
// text characters their code (256 for anything beyond one byte). -1 for keys
// that type nothing (arrows, Delete, Home ...), which no filter sees.
int TypedByte(const QKeyEvent& event);

bool Track1MemoAccepts(unsigned char key);  // 8, 9, 32..127
bool Track2MemoAccepts(unsigned char key);  // 8, 9, 48..63
bool StepEditAccepts(unsigned char key);    // 8, 9, '1'..'9'
bool CountEditAccepts(unsigned char key);   // 8, 9, '0'..'9'

// Runs a key-press handler on every typed byte of one widget and swallows the
// key when the handler sets it to 0; text committed by an input method gets
// in only when the handler takes each of its characters. Text pasted or
// dropped into a track memo or a line edit keeps only the characters that
// typing would put in: printable ones the handler takes.
class KeyPressFilter : public QObject {
  public:
    using Handler = std::function<void(QObject* sender, char& key)>;
    KeyPressFilter(QObject* target, Handler handler);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Handler m_handler;
};

}  // namespace kx518
