#pragma once
// Finds the texts a window shows cut: a label, a button, a check box or a
// group box title wider or taller than the room its widget gives it, or
// running past the window's edge. Used at
// every scale and in every language the window offers.

#include <QStringList>

class QWidget;

namespace kx518test {

// One line per visible control of `top` (itself included) whose text does
// not fit: its object name, its text and the room it needed and had.
QStringList CutTexts(const QWidget& top);

}  // namespace kx518test
