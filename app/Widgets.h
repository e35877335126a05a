#pragma once
// Small controls the main window needs that Qt has no exact match for.

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStatusBar>
#include <QValidator>
#include <QWidget>
#include <functional>
#include <map>
#include <tuple>

class QLineEdit;
class QToolButton;

namespace kx518 {

// Whether a field takes one character of text the operator puts in.
using CharacterJudge = std::function<bool(QChar)>;

// The characters of text that judge takes, in their order.
QString KeptCharacters(const QString& text, const CharacterJudge& judge);

// A track memo: a multi-line editor whose typed, pasted and dropped text is
// held to a length limit, while text that the program sets is never cut. The
// input method is off.
class TrackMemo : public QPlainTextEdit {
    Q_OBJECT
  public:
    TrackMemo(int maxLength, QWidget* parent);
    // Pasted and dropped text keeps only the characters judge takes, before
    // it is cut to the room left. Without a judge every character is kept.
    void SetCharacterJudge(CharacterJudge judge) { m_judge = std::move(judge); }
    // The program's text for the memo, left as setPlainText leaves it (no
    // undo history, the cursor at the end).
    void ShowText(const QString& text);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    int RoomLeft() const;
    int m_maxLength;
    CharacterJudge m_judge;
};

// The card log: a read-only plain text view that can say where one of its
// blocks stands in its viewport.
class CardLogView : public QPlainTextEdit {
    Q_OBJECT
  public:
    using QPlainTextEdit::QPlainTextEdit;
    // The viewport's y of block's top; 0 for a block above the first shown.
    int TopOf(const QTextBlock& block) const;
};

// Holds a line edit to the characters a judge takes and to a length limit,
// whichever way the operator puts text in (typing, pasting, dropping):
// characters the judge refuses are left out, then what was put in is cut to
// the room left. Whatever is put in ends at the cursor, so the cut is made
// just before it.
class JudgedTextValidator : public QValidator {
  public:
    JudgedTextValidator(CharacterJudge judge, int maxLength, QObject* parent);
    State validate(QString& input, int& pos) const override;

  private:
    CharacterJudge m_judge;
    int m_maxLength;
};

// Puts a line edit under a JudgedTextValidator that takes over the edit's
// length limit: the edit's own limit would cut pasted text before its
// characters were judged, and so keep too little.
void JudgeLineEdit(QLineEdit* edit, CharacterJudge judge);

// Shows letters upper-case in an edit, whether typed or pasted.
class UpperCaseValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Up-down arrows attached to an edit: step its number by one within a range,
// without wrapping, and write it back as plain digits.
class UpDown : public QWidget {
    Q_OBJECT
  public:
    UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent);
    int Position() const { return m_position; }
    void StepBy(int delta);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* m_buddy;
    int m_minimum;
    int m_maximum;
    int m_position;
};

// A status bar of fixed panels; the last one takes the rest of the width.
// text as a status panel room pixels wide shows it: whole when it fits,
// else with the folders of its paths shortened in their middle ("…"), and
// only when that is not enough the files' names too; the words stay whole.
// widthOf measures a text.
QString ShortenPaths(const QString& text, int room,
                     const std::function<int(const QString&)>& widthOf);

class PanelStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    PanelStatusBar(const QString& name, const QList<int>& widths, QWidget* parent);
    // The whole text of a panel, as it was set.
    QString PanelText(int index) const;
    // A text longer than its panel is shown with its paths shortened
    // (ShortenPaths), so what happened and why stay readable, whole in the
    // panel's tooltip; what says why also goes to standard error whole.
    void SetPanelText(int index, const QString& text);
    QLabel* Panel(int index) const { return m_panels.at(index); }

  private:
    QList<QLabel*> m_panels;
};

// The plain Windows look for a scroll bar that is redrawn often (the card
// log's, once a card): its page areas are filled with one colour where the
// Windows style lays a dither pattern, which the painter spreads over
// threads of its own for a tall bar and then waits for. The arrow buttons
// and the slider look as the Windows style draws them, but are drawn once
// and then copied: the style strokes each raised edge line by line, a fifth
// of the window's work a card.
class PlainScrollBarStyle : public QProxyStyle {
  public:
    PlainScrollBarStyle();
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

  private:
    // What the Windows style draws for element in option's state, at size,
    // drawn once and kept.
    QPixmap Piece(ControlElement element, const QStyleOption& option, QSize size,
                  const QWidget* widget) const;
    // The slider of a vertical bar from a short one the style drew: its
    // raised edges top and bottom, and the rows between, which are all
    // alike, copied as often as the slider is long.
    bool DrawSlider(const QStyleOption& option, QPainter* painter, const QWidget* widget) const;

    // Element, state, width, height, palette and direction.
    using PieceKey = std::tuple<int, uint, int, int, qint64, int>;
    mutable std::map<PieceKey, QPixmap> m_pieces;
};

}  // namespace kx518
