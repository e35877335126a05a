#include "app/Widgets.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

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

// A status bar panel that shows a text too long for it shortened in the
// middle, and keeps the whole text.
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
        const QString shown =
            room > 0 ? fontMetrics().elidedText(m_whole, Qt::ElideMiddle, room) : m_whole;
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

void PlainScrollBarStyle::drawControl(ControlElement element, const QStyleOption* option,
                                      QPainter* painter, const QWidget* widget) const {
    // A bar with nothing to scroll shows its whole groove patterned.
    const bool patterned = element == CE_ScrollBarAddPage || element == CE_ScrollBarSubPage ||
                           (element == CE_ScrollBarSlider && !(option->state & State_Enabled));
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
