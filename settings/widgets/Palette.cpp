/*
 * Builds fonts under one family name and gives Qt substitutes for when that family is missing.
 */
#include "settings/widgets/Palette.h"

#include <QStringList>

namespace kx518::palette {

namespace {
const QString kSongFamily = QStringLiteral("SimSun");
}

QFont SongFont(int pixelSize, bool bold, bool italic) {
    QFont font(kSongFamily);
    // Pixels, unlike points, do not scale with the screen's DPI.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void InstallSongFontSubstitution() {
    // Debian's AR PL UMing is the Song-style (Ming) face the set-up installs.
    const QStringList installed = {
        QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
        QStringLiteral("AR PL UMing HK"), QStringLiteral("Noto Serif CJK SC")};
    // Qt tries these in list order; substitutes are looked up by family name, so each spelling
    // needs its own entry.
    QFont::insertSubstitutions(kSongFamily, installed);
    QFont::insertSubstitutions(QStringLiteral("宋体"), installed);
}

}  // namespace kx518::palette
