#pragma once
// The colours and fonts of the window, named as the operator's desktop
// colours they stand for.

#include <QColor>
#include <QFont>

namespace kx518::palette {

inline const QColor kButtonFace{240, 240, 240};
inline const QColor kActiveBorder{180, 180, 180};
inline const QColor kGrayText{109, 109, 109};
inline const QColor kSkyBlue{166, 202, 240};
inline const QColor kInfoBackground{255, 255, 225};
inline const QColor kScrollBar{200, 200, 200};
inline const QColor kGradientActiveCaption{185, 209, 234};
inline const QColor kHotTrack{0, 102, 204};
inline const QColor kOrange{255, 128, 0};
inline const QColor kNavy{0, 0, 128};
inline const QColor kTeal{0, 128, 128};
inline const QColor kGreen{0, 128, 0};
inline const QColor kLime{0, 255, 0};
inline const QColor kFuchsia{255, 0, 255};
inline const QColor kRed{255, 0, 0};
inline const QColor kBlue{0, 0, 255};
inline const QColor kYellow{255, 255, 0};

// "宋体" (SimSun) at a pixel size; the program maps the family onto an
// installed Song-style font at start-up.
QFont SongFont(int pixelSize, bool bold = false, bool italic = false);

// Makes the Song family names resolve to an installed Song-style CJK font.
void InstallSongFontSubstitution();

}  // namespace kx518::palette
