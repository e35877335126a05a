#include "support/TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWidget>
#include <QtMath>

namespace kx518test {

namespace {

struct Room {
    int needWidth = 0;
    int needHeight = 0;
    int width = 0;
    int height = 0;
};

// The widest line of a text that may hold line breaks (its ink, as the
// screen shows it), and its height.
QSize TextSize(const QWidget& widget, const QString& text) {
    const QStringList lines = QString(text).remove(QLatin1Char('&')).split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, qCeil(QFontMetricsF(widget.font()).boundingRect(line).width()));
    return {width, widget.fontMetrics().height() * static_cast<int>(lines.size())};
}

std::optional<Room> LabelRoom(const QLabel& label) {
    if (label.text().isEmpty() || label.wordWrap() || label.textFormat() == Qt::RichText)
        return std::nullopt;
    const QSize text = TextSize(label, label.text());
    const int margins = 2 * std::max(0, label.margin()) + std::max(0, label.indent());
    const QRect room = label.contentsRect();
    return Room{text.width() + margins, text.height(), room.width(), room.height()};
}

std::optional<Room> ButtonRoom(const QAbstractButton& button) {
    if (button.text().isEmpty()) return std::nullopt;
    const QSize text = TextSize(button, button.text());
    if (qobject_cast<const QCheckBox*>(&button) || qobject_cast<const QRadioButton*>(&button)) {
        // The style says where the text starts beside the indicator.
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        const QRect room = button.style()->subElementRect(qobject_cast<const QCheckBox*>(&button)
                                                              ? QStyle::SE_CheckBoxContents
                                                              : QStyle::SE_RadioButtonContents,
                                                          &option, &button);
        // The text is cut where the widget ends, not where the style's
        // contents rectangle does.
        return Room{text.width(), text.height(), button.width() - room.left(), room.height()};
    }
    int decoration = 0;
    if (!button.icon().isNull()) decoration += button.iconSize().width() + 4;
    if (const auto* tool = qobject_cast<const QToolButton*>(&button);
        tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
        decoration = 0;  // the text has the whole width below the icon
    return Room{text.width() + decoration, text.height(), button.width(), button.height()};
}

std::optional<Room> GroupRoom(const QGroupBox& group) {
    if (group.title().isEmpty()) return std::nullopt;
    const QSize text = TextSize(group, group.title());
    return Room{text.width(), text.height(), group.width(), group.height()};
}

void Check(const QWidget& top, const QWidget& widget, QStringList& cut) {
    // A control cut on purpose shows its whole text in its tooltip.
    if (!widget.isVisible() || !widget.toolTip().isEmpty()) return;
    std::optional<Room> room;
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        room = LabelRoom(*label);
        text = label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        room = ButtonRoom(*button);
        text = button->text();
    } else if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
        room = GroupRoom(*group);
        text = group->title();
    }
    if (room && &widget != &top) {
        // A control that runs past the window's edge is cut there.
        const QRect inTop(widget.mapTo(&top, QPoint(0, 0)), widget.size());
        const QRect visible = inTop.intersected(top.rect());
        room->width = std::min(room->width, room->width - (inTop.width() - visible.width()));
        room->height = std::min(room->height, room->height - (inTop.height() - visible.height()));
    }
    if (room && (room->needWidth > room->width || room->needHeight > room->height)) {
        cut << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                   .arg(widget.objectName(), text)
                   .arg(room->needWidth)
                   .arg(room->needHeight)
                   .arg(room->width)
                   .arg(room->height);
    }
}

}  // namespace

QStringList CutTexts(const QWidget& top) {
    QStringList cut;
    Check(top, top, cut);
    for (const QWidget* child : top.findChildren<QWidget*>()) Check(top, *child, cut);
    return cut;
}

}  // namespace kx518test
