// The fields a card changes every time lay their text out without OpenType
// shaping: card data and numbers must look exactly as they would shaped.

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <vector>

#include "settings/widgets/Palette.h"

namespace kx518 {
namespace {

// The text drawn on one line in font, and how wide it is laid out.
struct Drawn {
    QImage image;
    qreal width = 0;
};

Drawn Draw(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    Drawn drawn;
    drawn.width = line.naturalTextWidth();
    drawn.image = QImage(static_cast<int>(drawn.width) + 8, static_cast<int>(line.height()) + 4,
                         QImage::Format_ARGB32_Premultiplied);
    drawn.image.fill(Qt::white);
    QPainter painter(&drawn.image);
    painter.setPen(Qt::darkGreen);
    layout.draw(&painter, QPointF(4, 2));
    return drawn;
}

TEST(UnshapedText, CardTextsLookAsShaped) {
    QString ascii;
    for (char c = 32; c < 127; ++c) ascii += QLatin1Char(c);
    const std::vector<QString> texts = {
        ascii,
        QStringLiteral("磁道1卡号:NO.0001"),
        QStringLiteral("磁道2卡号:1234567890"),
        QStringLiteral("%B1234567890?;AVAWTo.Ty,LT"),
    };
    // The log's and the number fields' font, and the track memos'.
    for (const QFont& font : {palette::SongFont(12), palette::SongFont(16, true)}) {
        QFont unshaped = font;
        unshaped.setStyleStrategy(QFont::PreferNoShaping);
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(font.pixelSize()));
            const Drawn shaped = Draw(text, font);
            const Drawn plain = Draw(text, unshaped);
            EXPECT_EQ(plain.width, shaped.width);
            EXPECT_TRUE(plain.image == shaped.image);
        }
    }
}

}  // namespace
}  // namespace kx518
