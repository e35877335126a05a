#include "app/Widgets.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kx518 {

QString KeptCharacters(const QString& text, const CharacterJudge& judge) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (judge(c)) kept.append(c);
    }
    return kept;
}

TrackMemo::TrackMemo(int maxLength, QWidget* parent)
    : QPlainTextEdit(parent), m_maxLength(maxLength) {
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setTabChangesFocus(true);
}

int TrackMemo::RoomLeft() const {
    const int selected = textCursor().selectedText().size();
    return m_maxLength - (toPlainText().size() - selected);
}

namespace {

// Whether text stands as it is in a memo's one line: setPlainText turns
// these characters into line breaks or spaces, so only such text can be
// edited in place character for character.
bool PlainLine(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c == QChar::Nbsp || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1)
            return false;
    }
    return true;
}

}  // namespace

void TrackMemo::ShowText(const QString& text) {
    // A run changes the memo's trailing number with every card. Building a
    // whole new document for it costs several times the edit of the
    // characters that changed.
    const QString old = toPlainText();
    if (!PlainLine(old) || !PlainLine(text)) {
        setPlainText(text);
        moveCursor(QTextCursor::End);
        return;
    }
    qsizetype same = 0;
    while (same < old.size() && same < text.size() && old.at(same) == text.at(same)) ++same;
    if (same > 0 && text.at(same - 1).isHighSurrogate()) --same;
    QTextDocument* doc = document();
    // Turning undo off drops the history, as setPlainText does.
    doc->setUndoRedoEnabled(false);
    QTextCursor edit(doc);
    edit.setPosition(static_cast<int>(same));
    edit.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    edit.insertText(text.mid(same), QTextCharFormat());
    doc->setUndoRedoEnabled(true);
    // The memo's own cursor stood at the end and moves with the edit, and a
    // text that fits needs no scrolling to show it; an operator's selection
    // or cursor elsewhere goes to the end, scrolled into view.
    const QTextCursor own = textCursor();
    if (own.hasSelection() || !own.atEnd() || verticalScrollBar()->maximum() > 0) {
        edit.movePosition(QTextCursor::End);
        setTextCursor(edit);
    }
}

void TrackMemo::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool types = !text.isEmpty() && text.at(0).isPrint();
    if (types && RoomLeft() < text.size()) return;
    QPlainTextEdit::keyPressEvent(event);
}

void TrackMemo::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    const int room = RoomLeft();
    if (room <= 0) return;
    const QString text = m_judge ? KeptCharacters(source->text(), m_judge) : source->text();
    // Nothing to put in leaves a selection as it is, as a refused key does.
    if (text.isEmpty()) return;
    insertPlainText(text.left(room));
}

int CardLogView::TopOf(const QTextBlock& target) const {
    // Block positions are known from the first block shown down: the log
    // keeps each block's height, not its place.
    QTextBlock block = firstVisibleBlock();
    if (!target.isValid() || target.blockNumber() < block.blockNumber()) return 0;
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    for (; block.isValid() && block != target; block = block.next())
        top += blockBoundingRect(block).height();
    return qRound(top);
}

JudgedTextValidator::JudgedTextValidator(CharacterJudge judge, int maxLength, QObject* parent)
    : QValidator(parent), m_judge(std::move(judge)), m_maxLength(maxLength) {}

QValidator::State JudgedTextValidator::validate(QString& input, int& pos) const {
    QString kept = KeptCharacters(input.left(pos), m_judge);
    const int keptBefore = static_cast<int>(kept.size());
    kept += KeptCharacters(input.mid(pos), m_judge);
    const int excess = qBound(0, static_cast<int>(kept.size()) - m_maxLength, keptBefore);
    kept.remove(keptBefore - excess, excess);
    input = kept;
    pos = keptBefore - excess;
    return Acceptable;
}

void JudgeLineEdit(QLineEdit* edit, CharacterJudge judge) {
    edit->setValidator(new JudgedTextValidator(std::move(judge), edit->maxLength(), edit));
    edit->setMaxLength(32767);  // Qt's default: no limit of its own
}

QValidator::State UpperCaseValidator::validate(QString& input, int&) const {
    input = input.toUpper();
    return Acceptable;
}

UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), m_buddy(buddy), m_minimum(minimum), m_maximum(maximum), m_position(minimum) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto addArrow = [&](Qt::ArrowType arrow, const char* name, int delta) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(button, &QToolButton::clicked, this, [this, delta] { StepBy(delta); });
        layout->addWidget(button);
    };
    addArrow(Qt::UpArrow, "UpArrow", 1);
    addArrow(Qt::DownArrow, "DownArrow", -1);
    buddy->installEventFilter(this);
}

void UpDown::StepBy(int delta) {
    // Step from the number in the field when it lies in range; otherwise from
    // the last position the arrows set themselves.
    bool ok = false;
    const int typed = m_buddy->text().toInt(&ok);
    if (ok && typed >= m_minimum && typed <= m_maximum) m_position = typed;
    m_position = qBound(m_minimum, m_position + delta, m_maximum);
    m_buddy->setText(QString::number(m_position));
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            StepBy(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// Where a path in a status line ends: a line break, a bracket, a quote, or
// the punctuation that follows a path in the texts (": ", ", ", ". ").
// Blanks do not end it: a folder's name may hold them, and the words after
// a path hold no '/', so they never count as its folders.
bool EndsPath(const QString& text, int i) {
    static const QString kEnds = QStringLiteral("“”\"()（），。；：、\n");
    const QChar c = text.at(i);
    if (kEnds.contains(c)) return true;
    const bool beforeBlank = i + 1 == text.size() || text.at(i + 1).isSpace();
    return beforeBlank && QStringLiteral(":,;.").contains(c);
}

// Whether a '/' at i starts a path: not inside a word ("Input/output").
bool StartsPath(const QString& text, int i) {
    if (text.at(i) != QLatin1Char('/')) return false;
    if (i == 0) return true;
    const QChar before = text.at(i - 1);
    return !(before.isLetterOrNumber() && before.unicode() < 0x80) &&
           !QStringLiteral(".-_~").contains(before);
}

// A part of a path that may be shortened: its folders, from after its first
// '/' to its last one, or its file's name (as far as it is plain ASCII: the
// words that follow a path in Chinese join it without a blank).
struct PathSpan {
    int from;
    int to;
    bool name;
};

QList<PathSpan> PathSpans(const QString& text) {
    QList<PathSpan> spans;
    for (int i = 0; i < text.size(); ++i) {
        if (!StartsPath(text, i)) continue;
        int end = i;
        int lastSlash = i;
        while (end < text.size() && !EndsPath(text, end)) {
            if (text.at(end) == QLatin1Char('/')) lastSlash = end;
            ++end;
        }
        if (lastSlash > i + 1) spans.append({i + 1, lastSlash, false});
        int nameEnd = lastSlash + 1;
        while (nameEnd < end && text.at(nameEnd).unicode() < 0x80 && !text.at(nameEnd).isSpace())
            ++nameEnd;
        if (nameEnd > lastSlash + 2) spans.append({lastSlash + 1, nameEnd, true});
        i = end;
    }
    return spans;
}

}  // namespace

QString ShortenPaths(const QString& text, int room,
                     const std::function<int(const QString&)>& widthOf) {
    if (widthOf(text) <= room) return text;
    const QList<PathSpan> spans = PathSpans(text);
    // Characters of each part still shown.
    QList<int> kept;
    for (const PathSpan& span : spans) kept.append(span.to - span.from);
    const auto shown = [&] {
        QString out;
        int at = 0;
        for (int s = 0; s < spans.size(); ++s) {
            const int from = spans.at(s).from;
            const int to = spans.at(s).to;
            out += text.mid(at, from - at);
            const int length = to - from;
            if (kept.at(s) == length) {
                out += text.mid(from, length);
            } else {
                const int head = (kept.at(s) + 1) / 2;
                out += text.mid(from, head) + QChar(0x2026) +
                       text.mid(to - (kept.at(s) - head), kept.at(s) - head);
            }
            at = to;
        }
        return out + text.mid(at);
    };
    QString result = shown();
    while (widthOf(result) > room) {
        // The longest folder gives up characters from its middle, about as
        // many as the excess is wide; the files' names only once no folder
        // has any left.
        int longest = -1;
        for (const bool names : {false, true}) {
            for (int s = 0; s < kept.size(); ++s) {
                if (spans.at(s).name == names && kept.at(s) > 0 &&
                    (longest < 0 || kept.at(s) > kept.at(longest)))
                    longest = s;
            }
            if (longest >= 0) break;
        }
        if (longest < 0) break;
        const int excess = widthOf(result) - room;
        const int average = std::max(1, widthOf(QStringLiteral("abcdefghij")) / 10);
        kept[longest] -= std::clamp(excess / average / 2, 1, kept.at(longest));
        result = shown();
    }
    return result;
}

namespace {

// A status bar panel that shows a text too long for it with its paths
// shortened (ShortenPaths), and keeps the whole text.
class PanelLabel : public QLabel {
  public:
    using QLabel::QLabel;
    QString WholeText() const { return m_whole; }
    void SetWholeText(const QString& text) {
        m_whole = text;
        Show();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Show();
    }

  private:
    void Show() {
        const int room = contentsRect().width() - 2 * std::max(0, margin());
        const QFontMetrics metrics = fontMetrics();
        QString shown = m_whole;
        if (room > 0) {
            shown = ShortenPaths(m_whole, room, [&metrics](const QString& t) {
                return metrics.horizontalAdvance(t);
            });
            // Only a panel too narrow for the words themselves cuts them.
            shown = metrics.elidedText(shown, Qt::ElideMiddle, room);
        }
        setText(shown);
        setToolTip(shown == m_whole ? QString() : m_whole);
    }

    QString m_whole;
};

}  // namespace

PanelStatusBar::PanelStatusBar(const QString& name, const QList<int>& widths, QWidget* parent)
    : QStatusBar(parent) {
    setObjectName(name);
    setSizeGripEnabled(false);
    for (int i = 0; i < widths.size(); ++i) {
        auto* panel = new PanelLabel(this);
        panel->setObjectName(QStringLiteral("%1Panel%2").arg(objectName()).arg(i));
        const bool last = i == widths.size() - 1;
        panel->setAlignment(last ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        if (last) {
            addWidget(panel, 1);
        } else {
            panel->setFixedWidth(widths.at(i));
            addWidget(panel);
        }
        m_panels.append(panel);
    }
}

QString PanelStatusBar::PanelText(int index) const {
    return static_cast<const PanelLabel*>(m_panels.at(index))->WholeText();
}

void PanelStatusBar::SetPanelText(int index, const QString& text) {
    static_cast<PanelLabel*>(m_panels.at(index))->SetWholeText(text);
}

PlainScrollBarStyle::PlainScrollBarStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

QPixmap PlainScrollBarStyle::Piece(ControlElement element, const QStyleOption& option, QSize size,
                                   const QWidget* widget) const {
    const PieceKey key{int(element),  uint(option.state),        size.width(),
                       size.height(), option.palette.cacheKey(), int(option.direction)};
    if (const auto kept = m_pieces.find(key); kept != m_pieces.end()) return kept->second;
    QPixmap piece(size);
    piece.fill(Qt::transparent);
    {
        // Drawn at (0,0) of the piece; a slider's option keeps its own
        // fields, which the style may read.
        QPainter painter(&piece);
        const auto drawAtOrigin = [&](auto moved) {
            moved.rect = QRect(QPoint(0, 0), size);
            QProxyStyle::drawControl(element, &moved, &painter, widget);
        };
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(&option))
            drawAtOrigin(QStyleOptionSlider(*slider));
        else
            drawAtOrigin(QStyleOption(option));
    }
    // A bar has a few looks (its states by the palettes it was shown with);
    // should a palette change often, what was kept is dropped now and then.
    if (m_pieces.size() >= 64) m_pieces.clear();
    m_pieces.emplace(key, piece);
    return piece;
}

bool PlainScrollBarStyle::DrawSlider(const QStyleOption& option, QPainter* painter,
                                     const QWidget* widget) const {
    // Edges two pixels deep above and below rows that are all alike. The
    // rows between are copied, not stretched: the painter spreads a stretched
    // copy of a tall slider over threads of its own, as it does the pattern.
    // So is a copy of more than about 96 rows: the middle goes in pieces.
    constexpr int kEdge = 2;
    constexpr int kRows = 64;
    const QRect& rect = option.rect;
    if (option.state & State_Horizontal || rect.height() < 2 * kEdge + 1) return false;
    const int width = rect.width();
    const QPixmap piece =
        Piece(CE_ScrollBarSlider, option, QSize(width, 2 * kEdge + kRows), widget);
    painter->drawPixmap(rect.topLeft(), piece, QRect(0, 0, width, kEdge));
    for (int y = rect.y() + kEdge; y <= rect.bottom() - kEdge; y += kRows) {
        const int rows = qMin(kRows, rect.bottom() - kEdge + 1 - y);
        painter->drawPixmap(QPoint(rect.x(), y), piece, QRect(0, kEdge, width, rows));
    }
    painter->drawPixmap(QPoint(rect.x(), rect.bottom() - kEdge + 1), piece,
                        QRect(0, kEdge + kRows, width, kEdge));
    return true;
}

void PlainScrollBarStyle::drawControl(ControlElement element, const QStyleOption* option,
                                      QPainter* painter, const QWidget* widget) const {
    const bool enabled = option->state & State_Enabled;
    // Pieces are kept at the screen's own scale only; other scales draw as
    // the style draws.
    if (painter->device()->devicePixelRatio() == 1.0) {
        switch (element) {
            case CE_ScrollBarAddLine:
            case CE_ScrollBarSubLine:
                if (option->rect.isEmpty()) break;
                painter->drawPixmap(option->rect.topLeft(),
                                    Piece(element, *option, option->rect.size(), widget));
                return;
            case CE_ScrollBarSlider:
                if (enabled && DrawSlider(*option, painter, widget)) return;
                break;
            default:
                break;
        }
    }
    // A bar with nothing to scroll shows its whole groove patterned.
    const bool patterned = element == CE_ScrollBarAddPage || element == CE_ScrollBarSubPage ||
                           (element == CE_ScrollBarSlider && !enabled);
    if (!patterned || (option->state & State_Sunken) ||
        option->palette.brush(QPalette::Light).style() == Qt::TexturePattern) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The pattern shows the light colour on every other pixel over the
    // window colour: half of each, as the eye takes it.
    const QColor light = option->palette.light().color();
    const QColor window = option->palette.window().color();
    const QColor mixed((light.red() + window.red()) / 2, (light.green() + window.green()) / 2,
                       (light.blue() + window.blue()) / 2);
    painter->fillRect(option->rect, mixed);
}

}  // namespace kx518
