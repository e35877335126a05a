#pragma once
// The application's error box: an error that reached the event loop, shown
// with the error's own text. Both windows use it.

#include <QString>

namespace kx518 {

// The main window's caption, which the message boxes carry too.
QString WindowCaption();

void ShowErrorBox(const QString& text);

}  // namespace kx518
