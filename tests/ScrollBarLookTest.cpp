// The card log's scroll bar looks as the Windows style draws one, apart from
// the page areas, which show one colour instead of a dither pattern.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <memory>
#include <vector>

#include "app/Widgets.h"

namespace kx518 {
namespace {

// A scroll bar like the log's: vertical, 16 pixels wide, 396 high.
class Bar : public QScrollBar {
  public:
    explicit Bar(QStyle* style) : QScrollBar(Qt::Vertical) {
        setStyle(style);
        resize(16, 396);
    }
    QStyleOptionSlider Option() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;  // as the bar paints itself
        return option;
    }
};

TEST(ScrollBarLook, MatchesTheWindowsStyleOutsideThePageAreas) {
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    struct Case {
        const char* name;
        int maximum, page, value;
        bool pressAddLine;
        int height = 396;
    };
    // Slider lengths from the whole groove down to the least, at the top,
    // in between and at the bottom; a pressed arrow; nothing to scroll; a
    // bar taller than any log's.
    const std::vector<Case> cases = {
        {"nothing to scroll", 0, 33, 0, false},
        {"long slider at the top", 10, 33, 0, false},
        {"half the groove", 33, 33, 20, false},
        {"short slider at the bottom", 2000, 33, 2000, false},
        {"slider of five rows", 1500, 4, 700, false},
        {"arrow pressed", 100, 33, 50, true},
        {"a slider taller than one copy", 10, 900, 0, false, 1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case draws its pieces afresh, then again from what was kept.
        PlainScrollBarStyle plain;
        Bar expected(windows.get());
        Bar actual(&plain);
        for (Bar* bar : {&expected, &actual}) {
            bar->resize(16, c.height);
            bar->setRange(0, c.maximum);
            bar->setPageStep(c.page);
            bar->setValue(c.value);
        }
        QStyleOptionSlider option = expected.Option();
        if (c.pressAddLine) {
            option.activeSubControls = QStyle::SC_ScrollBarAddLine;
            option.state |= QStyle::State_Sunken;
        }
        // The areas where the two may differ.
        QRegion pages;
        for (QStyle::SubControl page : {QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage})
            pages += windows->subControlRect(QStyle::CC_ScrollBar, &option, page, &expected);
        if (c.maximum == 0)
            pages += windows->subControlRect(QStyle::CC_ScrollBar, &option,
                                             QStyle::SC_ScrollBarSlider, &expected);
        for (int round = 0; round < 2; ++round) {
            QImage want(expected.size(), QImage::Format_ARGB32_Premultiplied);
            QImage got(actual.size(), QImage::Format_ARGB32_Premultiplied);
            for (auto [style, image] :
                 {std::pair{windows.get(), &want}, std::pair{static_cast<QStyle*>(&plain), &got}}) {
                image->fill(Qt::magenta);
                QPainter painter(image);
                style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter,
                                          style == windows.get() ? &expected : &actual);
            }
            int compared = 0, differing = 0, blank = 0;
            for (int y = 0; y < want.height(); ++y) {
                for (int x = 0; x < want.width(); ++x) {
                    // The bar paints every pixel of itself, pages too: the
                    // log's frame is not painted under it.
                    if (got.pixel(x, y) == QColor(Qt::magenta).rgb()) ++blank;
                    if (pages.contains(QPoint(x, y))) continue;
                    ++compared;
                    if (want.pixel(x, y) != got.pixel(x, y)) ++differing;
                }
            }
            EXPECT_GE(compared, 16 * 32) << "round " << round;  // the arrows at least
            EXPECT_EQ(differing, 0) << "round " << round;
            EXPECT_EQ(blank, 0) << "round " << round;
        }
    }
}

// The bar paints itself opaque (the log's frame is not painted under it), so
// at every scale it leaves no pixel unpainted, slider, arrows and pages.
TEST(ScrollBarLook, LeavesNoPixelUnpaintedAtAnyScale) {
    for (const qreal scale : {1.0, 1.25, 1.5, 2.0}) {
        for (const int value : {0, 500, 1000}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", value " << value);
            PlainScrollBarStyle plain;
            Bar bar(&plain);
            bar.setRange(0, 1000);
            bar.setPageStep(33);
            bar.setValue(value);
            const QStyleOptionSlider option = bar.Option();
            QImage image(bar.size() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::magenta);
            {
                QPainter painter(&image);
                plain.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
            }
            int blank = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) == QColor(Qt::magenta).rgb()) ++blank;
            EXPECT_EQ(blank, 0);
        }
    }
}

}  // namespace
}  // namespace kx518
