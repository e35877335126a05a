// Draws every picture the program shows (logo, device picture, button pictures,
// toolbar icons) so that no artwork has to be kept outside the source tree,
// and the program's icon in the sizes a desktop's icon theme asks for.
// Usage: kxdrawimages <picture folder> [<icon folder>]
//   normally: kxdrawimages app/images packaging/icons
// The icons go to <icon folder>/hicolor/<n>x<n>/apps/org.kx518.CardUtility.png.

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

const QColor kInk(0x1d, 0x2b, 0x3a);
const QColor kStripe(0x24, 0x24, 0x2a);
const QColor kCardBlueTop(0x6f, 0xb6, 0xf2);
const QColor kCardBlueBottom(0x2a, 0x6f, 0xc9);

// Pixels per point of the pictures being drawn: 1, and 2 for the "@2x"
// versions that high-density screens show. The drawing code works in points.
int g_scale = 1;

QImage canvas(int width, int height, QImage::Format format) {
    QImage image(width * g_scale, height * g_scale, format);
    image.setDevicePixelRatio(g_scale);
    return image;
}

QImage transparentCanvas(int width, int height) {
    QImage image = canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage opaqueCanvas(int width, int height) {
    QImage image = canvas(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The whole picture, in points.
QRectF Whole(const QImage& image) {
    return QRectF(QPointF(0, 0), image.deviceIndependentSize());
}

void beginCrisp(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
}

QLinearGradient verticalGradient(double top, double bottom, const QColor& from, const QColor& to) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

// A payment-style card: rounded body, black magnetic stripe and two grey text bars.
void drawCard(QPainter& painter, const QRectF& body, const QColor& top, const QColor& bottom,
              double outline) {
    const double radius = body.height() * 0.12;
    painter.setBrush(verticalGradient(body.top(), body.bottom(), top, bottom));
    painter.setPen(outline > 0 ? QPen(kInk, outline) : Qt::NoPen);
    painter.drawRoundedRect(body, radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kStripe);
    painter.drawRect(QRectF(body.left() + outline / 2, body.top() + body.height() * 0.2,
                            body.width() - outline, body.height() * 0.22));
    painter.setBrush(QColor(255, 255, 255, 200));
    const double barHeight = qMax(1.0, body.height() * 0.09);
    painter.drawRect(QRectF(body.left() + body.width() * 0.1, body.top() + body.height() * 0.58,
                            body.width() * 0.5, barHeight));
    painter.drawRect(QRectF(body.left() + body.width() * 0.1, body.top() + body.height() * 0.74,
                            body.width() * 0.32, barHeight));
}

// The program's mark: a tilted card with its stripe on a blue rounded badge,
// drawn in a 100 x 100 unit box so logo and window icon share one design.
void drawLogoMotif(QPainter& painter, const QRectF& box, bool roundedBadge) {
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(box.width() / 100.0, box.height() / 100.0);
    beginCrisp(painter);

    QLinearGradient badge(0, 0, 100, 100);
    badge.setColorAt(0, QColor(0x2f, 0x8c, 0xe6));
    badge.setColorAt(1, QColor(0x0d, 0x3b, 0x85));
    painter.setBrush(badge);
    if (roundedBadge)
        painter.drawRoundedRect(QRectF(0, 0, 100, 100), 18, 18);
    else
        painter.drawRect(QRectF(0, 0, 100, 100));

    // Swipe trail behind the card suggests the motion through the reader.
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.drawRoundedRect(QRectF(8, 62, 38, 7), 3.5, 3.5);
    painter.setBrush(QColor(255, 255, 255, 110));
    painter.drawRoundedRect(QRectF(4, 74, 30, 7), 3.5, 3.5);

    painter.translate(56, 50);
    painter.rotate(-14);
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawRoundedRect(QRectF(-38, -21, 78, 50), 7, 7);
    const QRectF card(-40, -26, 78, 50);
    painter.setBrush(verticalGradient(card.top(), card.bottom(), QColor(0xff, 0xff, 0xff),
                                      QColor(0xdc, 0xe8, 0xf5)));
    painter.drawRoundedRect(card, 7, 7);
    painter.setBrush(kStripe);
    painter.drawRect(QRectF(card.left(), card.top() + 9, card.width(), 12));
    painter.setBrush(QColor(0xf2, 0xa9, 0x1d));
    painter.drawRoundedRect(QRectF(card.left() + 8, card.top() + 28, 13, 10), 2, 2);
    painter.setBrush(QColor(0x9a, 0xab, 0xbf));
    painter.drawRect(QRectF(card.left() + 27, card.top() + 29, 38, 4));
    painter.drawRect(QRectF(card.left() + 27, card.top() + 37, 24, 4));
    painter.restore();
}

QImage drawLogo() {
    // The dialog stretches this 64 x 83 picture into 51 x 44, so it is drawn in
    // the shown proportions and pre-stretched to look undistorted on screen.
    QImage image = opaqueCanvas(64, 83);
    QPainter painter(&image);
    painter.scale(64.0 / 51.0, 83.0 / 44.0);
    drawLogoMotif(painter, QRectF(0, 0, 51, 44), false);
    return image;
}

QImage drawAppIconOfSize(int size) {
    QImage image = transparentCanvas(size, size);
    QPainter painter(&image);
    drawLogoMotif(painter, QRectF(0, 0, size, size), true);
    return image;
}

QImage drawAppIcon() {
    return drawAppIconOfSize(32);
}

// The sizes of the hicolor theme that desktops look up for an application.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr char kIconName[] = "org.kx518.CardUtility.png";

// Writes the program's icon in every theme size; gives the number of failures.
int writeThemeIcons(const QDir& iconDir) {
    int failures = 0;
    for (int size : kIconSizes) {
        const QString folder = iconDir.filePath(QStringLiteral("hicolor/%1x%1/apps").arg(size));
        const QString path = folder + QLatin1Char('/') + QLatin1String(kIconName);
        if (!QDir().mkpath(folder) || !drawAppIconOfSize(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures;
}

QImage drawStrip() {
    // A label sits on the right part, so the colour fades towards a pale end.
    QImage image = canvas(103, 20, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient fade(0, 0, 103, 0);
    fade.setColorAt(0.0, QColor(0x0d, 0x3b, 0x85));
    fade.setColorAt(0.35, QColor(0x2f, 0x8c, 0xe6));
    fade.setColorAt(1.0, QColor(0xe4, 0xf0, 0xfc));
    painter.fillRect(Whole(image), fade);
    QLinearGradient sheen(0, 0, 0, 20);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 90));
    sheen.setColorAt(0.45, QColor(255, 255, 255, 20));
    sheen.setColorAt(1.0, QColor(0, 0, 0, 30));
    painter.fillRect(Whole(image), sheen);
    // Short magnetic-stripe ticks at the dark end.
    for (int i = 0; i < 5; ++i)
        painter.fillRect(QRect(4 + i * 5, 6, 2, 8), QColor(255, 255, 255, 150 - i * 25));
    return image;
}

// Device picture helpers -----------------------------------------------------

void drawDeviceBody(QPainter& painter) {
    // Top face of the reader, seen slightly from above.
    const QPolygonF top({QPointF(16, 70), QPointF(132, 70), QPointF(142, 60), QPointF(26, 60)});
    painter.setBrush(verticalGradient(60, 70, QColor(0x8c, 0x96, 0xa3), QColor(0x5e, 0x68, 0x76)));
    painter.drawPolygon(top);
    // Right end face.
    const QPolygonF side({QPointF(132, 70), QPointF(142, 60), QPointF(142, 84), QPointF(132, 96)});
    painter.setBrush(verticalGradient(60, 96, QColor(0x3c, 0x44, 0x50), QColor(0x22, 0x28, 0x31)));
    painter.drawPolygon(side);
    // Front face.
    QLinearGradient front(0, 70, 0, 96);
    front.setColorAt(0, QColor(0x4f, 0x59, 0x67));
    front.setColorAt(0.5, QColor(0x36, 0x3e, 0x4a));
    front.setColorAt(1, QColor(0x24, 0x2a, 0x33));
    painter.setBrush(front);
    painter.drawRect(QRectF(16, 70, 116, 26));
    // Light edge where the top meets the front.
    painter.setBrush(QColor(0xb4, 0xbe, 0xca));
    painter.drawRect(QRectF(16, 70, 116, 1));
    // Swipe channel along the top face.
    const QPolygonF slot(
        {QPointF(24, 66.5), QPointF(134, 66.5), QPointF(137, 63.5), QPointF(28, 63.5)});
    painter.setBrush(QColor(0x12, 0x15, 0x1a));
    painter.drawPolygon(slot);
}

void drawDeviceDetails(QPainter& painter) {
    // Model badge and status lamps on the front face.
    painter.setBrush(QColor(0x1a, 0x1f, 0x26));
    painter.drawRoundedRect(QRectF(24, 78, 34, 10), 2, 2);
    painter.setBrush(QColor(0x9c, 0xc8, 0xf0));
    for (int i = 0; i < 4; ++i) painter.drawRect(QRectF(27 + i * 7, 82, 5, 2));
    const QColor lamps[] = {QColor(0x3c, 0xe0, 0x5a), QColor(0xff, 0xb0, 0x20),
                            QColor(0xf0, 0x44, 0x3c)};
    for (int i = 0; i < 3; ++i) {
        const QPointF centre(104 + i * 9, 83);
        QRadialGradient glow(centre, 4);
        glow.setColorAt(0, lamps[i].lighter(150));
        glow.setColorAt(0.55, lamps[i]);
        glow.setColorAt(1, lamps[i].darker(220));
        painter.setBrush(glow);
        painter.drawEllipse(centre, 2.8, 2.8);
    }
    // Foot shadow and the serial cable leaving at the right end.
    painter.setBrush(QColor(0, 0, 0, 45));
    painter.drawEllipse(QRectF(12, 93, 134, 8));
    painter.setPen(QPen(QColor(0x2a, 0x2f, 0x36), 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    QPainterPath cable(QPointF(142, 76));
    cable.cubicTo(QPointF(148, 80), QPointF(146, 96), QPointF(149, 103));
    painter.drawPath(cable);
    painter.setPen(Qt::NoPen);
}

void drawSwipedCard(QPainter& painter) {
    // The card stands in the channel; only its upper part shows above the slot.
    painter.save();
    painter.setClipRect(QRectF(0, 0, 150, 65));
    const QRectF card(66, 33, 60, 38);
    painter.setBrush(verticalGradient(card.top(), card.bottom(), kCardBlueTop, kCardBlueBottom));
    painter.setPen(QPen(QColor(0x16, 0x3e, 0x74), 1));
    painter.drawRoundedRect(card, 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf2, 0xa9, 0x1d));
    painter.drawRoundedRect(QRectF(72, 40, 10, 8), 1.5, 1.5);
    painter.setBrush(QColor(255, 255, 255, 190));
    painter.drawRect(QRectF(72, 52, 30, 2.5));
    painter.drawRect(QRectF(72, 57, 20, 2.5));
    painter.restore();
    // Motion lines and arrow showing the swipe direction.
    painter.setPen(QPen(QColor(0x2f, 0x8c, 0xe6), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(40, 42), QPointF(58, 42));
    painter.drawLine(QPointF(46, 50), QPointF(58, 50));
    painter.setPen(QPen(QColor(0x2f, 0x8c, 0xe6, 140), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(50, 57), QPointF(58, 57));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2f, 0x8c, 0xe6));
    painter.drawRect(QRectF(129, 42.5, 6, 3));
    painter.drawPolygon(QPolygonF({QPointF(134, 38.5), QPointF(142, 44), QPointF(134, 49.5)}));
}

QImage drawDevice() {
    // Shown stretched into 102 x 71 with a label over the top-left corner
    // (about x < 76, y < 31 here), so that corner holds only the backdrop.
    QImage image = opaqueCanvas(150, 105);
    QPainter painter(&image);
    beginCrisp(painter);
    painter.fillRect(Whole(image),
                     verticalGradient(0, 105, QColor(0xfb, 0xfc, 0xfe), QColor(0xd6, 0xdf, 0xea)));
    drawDeviceBody(painter);
    drawSwipedCard(painter);
    drawDeviceDetails(painter);
    return image;
}

// Button pictures (24 x 24) --------------------------------------------------

QImage drawReadButton() {
    QImage image = transparentCanvas(24, 24);
    QPainter painter(&image);
    beginCrisp(painter);
    drawCard(painter, QRectF(1.5, 2.5, 18, 12), kCardBlueTop, kCardBlueBottom, 1);
    // Magnifier over the card's lower right corner: reading the stripe.
    painter.setPen(QPen(QColor(0x6b, 0x3e, 0x12), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(18.5, 18.5), QPointF(21.5, 21.5));
    QRadialGradient lens(QPointF(14, 13), 5.5);
    lens.setColorAt(0, QColor(255, 255, 255, 230));
    lens.setColorAt(1, QColor(0xc8, 0xe4, 0xff, 200));
    painter.setBrush(lens);
    painter.setPen(QPen(kInk, 1.6));
    painter.drawEllipse(QPointF(15, 15), 4.6, 4.6);
    return image;
}

QImage drawWriteButton() {
    QImage image = transparentCanvas(24, 24);
    QPainter painter(&image);
    beginCrisp(painter);
    drawCard(painter, QRectF(1.5, 6.5, 18, 12), kCardBlueTop, kCardBlueBottom, 1);
    // Pencil writing onto the card, tip at lower left.
    painter.translate(12, 13);
    painter.rotate(-45);
    painter.setPen(QPen(kInk, 1));
    painter.setBrush(verticalGradient(-2, 2, QColor(0xff, 0xd8, 0x4a), QColor(0xe0, 0x98, 0x10)));
    painter.drawRect(QRectF(0, -2, 10, 4));
    painter.setBrush(QColor(0xf0, 0x8a, 0x9a));
    painter.drawRect(QRectF(10, -2, 2.5, 4));
    painter.setBrush(QColor(0xf3, 0xd9, 0xae));
    painter.drawPolygon(QPolygonF({QPointF(0, -2), QPointF(-4.5, 0), QPointF(0, 2)}));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    painter.drawPolygon(QPolygonF({QPointF(-3, -0.7), QPointF(-4.8, 0), QPointF(-3, 0.7)}));
    return image;
}

// Toolbar icons (16 x 16) ----------------------------------------------------

QImage drawSettingsIcon() {
    QImage image = transparentCanvas(16, 16);
    QPainter painter(&image);
    beginCrisp(painter);
    const QPointF centre(8, 8);
    const int teeth = 8;
    QPolygonF outline;
    for (int i = 0; i < teeth; ++i) {
        const double base = i * 2 * M_PI / teeth;
        const double halfTooth = M_PI / teeth * 0.45;
        const double halfGap = M_PI / teeth - halfTooth;
        for (const auto& [angle, radius] :
             {std::pair{base - halfTooth - halfGap * 0.3, 5.4}, std::pair{base - halfTooth, 7.3},
              std::pair{base + halfTooth, 7.3}, std::pair{base + halfTooth + halfGap * 0.3, 5.4}})
            outline << centre + QPointF(radius * qCos(angle), radius * qSin(angle));
    }
    QPainterPath gear;
    gear.addPolygon(outline);
    gear.closeSubpath();
    gear.addEllipse(centre, 2.3, 2.3);
    gear.setFillRule(Qt::OddEvenFill);
    QLinearGradient metal(0, 1, 0, 15);
    metal.setColorAt(0, QColor(0xc4, 0xcd, 0xd8));
    metal.setColorAt(1, QColor(0x5a, 0x66, 0x78));
    painter.setBrush(metal);
    painter.setPen(QPen(QColor(0x33, 0x3d, 0x4a), 1));
    painter.drawPath(gear);
    return image;
}

// A plug and the wall socket it fits; `connected` pushes the plug home so its
// prongs disappear into the socket.
void drawPlugPair(QPainter& painter, bool connected) {
    const QColor body = connected ? QColor(0x2e, 0xa0, 0x3c) : QColor(0xd8, 0x32, 0x2a);
    const QColor bodyDark = connected ? QColor(0x14, 0x5c, 0x1e) : QColor(0x7c, 0x12, 0x0e);
    const int shift = connected ? 4 : 0;
    const QColor prong(0x8c, 0x8c, 0x8c);
    painter.fillRect(QRect(0, 7, 3 + shift, 2), QColor(0x30, 0x30, 0x30));
    painter.fillRect(QRect(8 + shift, 5, 3, 2), prong);
    painter.fillRect(QRect(8 + shift, 9, 3, 2), prong);
    painter.setPen(QPen(bodyDark, 1));
    painter.setBrush(verticalGradient(3, 13, body.lighter(145), body));
    painter.drawRoundedRect(QRectF(2.5 + shift, 3.5, 5, 9), 1, 1);
    painter.setPen(QPen(QColor(0x3a, 0x40, 0x48), 1));
    painter.setBrush(verticalGradient(1, 15, QColor(0xe8, 0xec, 0xf0), QColor(0x98, 0xa0, 0xaa)));
    painter.drawRoundedRect(QRectF(12.5, 1.5, 3, 13), 1, 1);
    painter.setPen(Qt::NoPen);
    if (!connected) {
        painter.fillRect(QRect(13, 5, 2, 2), QColor(0x22, 0x22, 0x22));
        painter.fillRect(QRect(13, 9, 2, 2), QColor(0x22, 0x22, 0x22));
    }
}

QImage drawClosePortIcon() {
    QImage image = transparentCanvas(16, 16);
    QPainter painter(&image);
    beginCrisp(painter);
    drawPlugPair(painter, false);
    return image;
}

QImage drawOpenPortIcon() {
    QImage image = transparentCanvas(16, 16);
    QPainter painter(&image);
    beginCrisp(painter);
    drawPlugPair(painter, true);
    return image;
}

QImage drawResetIcon() {
    QImage image = transparentCanvas(16, 16);
    QPainter painter(&image);
    beginCrisp(painter);
    const QPointF centre(8, 8.5);
    const double radius = 5.2;
    const double startDeg = 70;
    const double sweepDeg = -290;  // clockwise, leaving a gap at the top
    QPainterPath arc;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    arc.arcMoveTo(circle, startDeg);
    arc.arcTo(circle, startDeg, sweepDeg);
    const QColor blue(0x1f, 0x6f, 0xd0);
    painter.setPen(QPen(blue, 2.2, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(arc);
    // Arrowhead at the end of the sweep, pointing along the clockwise tangent.
    const double end = qDegreesToRadians(startDeg + sweepDeg);
    const QPointF onCircle = centre + QPointF(radius * qCos(end), -radius * qSin(end));
    const QPointF along(qSin(end), qCos(end));
    const QPointF outward(qCos(end), -qSin(end));
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawPolygon(QPolygonF({onCircle + along * 3.6, onCircle + outward * 3.4 - along * 0.6,
                                   onCircle - outward * 3.4 - along * 0.6}));
    return image;
}

QImage drawStatusIcon() {
    QImage image = transparentCanvas(16, 16);
    QPainter painter(&image);
    beginCrisp(painter);
    QRadialGradient disc(QPointF(6, 5), 10);
    disc.setColorAt(0, QColor(0x6c, 0xb4, 0xff));
    disc.setColorAt(1, QColor(0x14, 0x56, 0xb8));
    painter.setBrush(disc);
    painter.setPen(QPen(QColor(0x0c, 0x3a, 0x80), 1));
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    // The "i" is kept on whole pixels so it stays sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(7, 3, 2, 2));
    painter.drawRect(QRect(7, 6, 2, 6));
    painter.drawRect(QRect(6, 6, 1, 1));
    painter.drawRect(QRect(6, 11, 4, 1));
    return image;
}

QImage drawSaveIcon() {
    QImage image = transparentCanvas(16, 16);
    QPainter painter(&image);
    beginCrisp(painter);
    // Floppy disk: body with a clipped corner, label and metal shutter.
    const QPolygonF body({QPointF(1.5, 1.5), QPointF(12.5, 1.5), QPointF(14.5, 3.5),
                          QPointF(14.5, 14.5), QPointF(1.5, 14.5)});
    painter.setPen(QPen(QColor(0x0e, 0x22, 0x52), 1));
    painter.setBrush(verticalGradient(1, 15, QColor(0x4a, 0x78, 0xd8), QColor(0x1c, 0x3c, 0x90)));
    painter.drawPolygon(body);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRect(4, 2, 8, 5), QColor(0xf4, 0xf6, 0xfa));
    painter.fillRect(QRect(5, 3, 6, 1), QColor(0xa8, 0xb4, 0xc8));
    painter.fillRect(QRect(5, 5, 4, 1), QColor(0xa8, 0xb4, 0xc8));
    painter.fillRect(QRect(4, 9, 8, 5), QColor(0xb8, 0xc0, 0xcc));
    painter.fillRect(QRect(5, 10, 2, 3), QColor(0x28, 0x30, 0x3c));
    return image;
}

QImage drawExitIcon() {
    QImage image = transparentCanvas(16, 16);
    QPainter painter(&image);
    beginCrisp(painter);
    // Door frame and a half-open door leaf.
    painter.setPen(QPen(QColor(0x5a, 0x36, 0x14), 1));
    painter.setBrush(QColor(0x2a, 0x22, 0x1c));
    painter.drawRect(QRectF(1.5, 1.5, 8, 13));
    painter.setBrush(verticalGradient(1, 15, QColor(0xd8, 0x9a, 0x54), QColor(0x9a, 0x5c, 0x22)));
    painter.drawPolygon(
        QPolygonF({QPointF(1.5, 1.5), QPointF(6.5, 3.5), QPointF(6.5, 15.5), QPointF(1.5, 14.5)}));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xe0, 0x70));
    painter.drawRect(QRectF(5, 9, 1, 1));
    // Green arrow leaving through the door.
    const QColor green(0x1e, 0xa0, 0x3a);
    painter.setPen(QPen(QColor(0x0c, 0x5a, 0x1c), 1));
    painter.setBrush(green);
    painter.drawPolygon(
        QPolygonF({QPointF(7.5, 6.5), QPointF(11.5, 6.5), QPointF(11.5, 3.5), QPointF(15.5, 8),
                   QPointF(11.5, 12.5), QPointF(11.5, 9.5), QPointF(7.5, 9.5)}));
    return image;
}

struct Picture {
    const char* fileName;
    const char* format;
    std::function<QImage()> draw;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 2 && args.size() != 3) {
        std::fprintf(stderr, "usage: kxdrawimages <picture folder> [<icon folder>]\n");
        return 2;
    }
    const QDir outDir(args.at(1));
    if (!QDir().mkpath(outDir.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir.path()));
        return 1;
    }

    const Picture pictures[] = {
        {"logo.jpg", "JPG", drawLogo},          {"appicon.png", "PNG", drawAppIcon},
        {"strip.bmp", "BMP", drawStrip},        {"device.jpg", "JPG", drawDevice},
        {"read.png", "PNG", drawReadButton},    {"write.png", "PNG", drawWriteButton},
        {"tool0.png", "PNG", drawSettingsIcon}, {"tool1.png", "PNG", drawClosePortIcon},
        {"tool2.png", "PNG", drawResetIcon},    {"tool3.png", "PNG", drawStatusIcon},
        {"tool4.png", "PNG", drawOpenPortIcon}, {"tool5.png", "PNG", drawSaveIcon},
        {"tool6.png", "PNG", drawExitIcon},
    };
    int failures = 0;
    for (const int scale : {1, 2}) {
        g_scale = scale;
        for (const Picture& picture : pictures) {
            QString name = QString::fromLatin1(picture.fileName);
            if (scale != 1) name.insert(name.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
            const QString path = outDir.filePath(name);
            // JPEG pictures are small; a high quality keeps edges free of ringing.
            const int quality = qstrcmp(picture.format, "JPG") == 0 ? 95 : -1;
            if (!picture.draw().save(path, picture.format, quality)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                ++failures;
            }
        }
    }
    g_scale = 1;
    if (args.size() == 3) failures += writeThemeIcons(QDir(args.at(2)));
    return failures == 0 ? 0 : 1;
}
