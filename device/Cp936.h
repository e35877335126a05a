#pragma once
// Conversions between the window's text and the code page 936 bytes that go
// to the device, into data files and into saved logs.

#include <QByteArray>
#include <QString>

namespace kx518 {

QByteArray ToCp936(const QString& text);
QString FromCp936(const QByteArray& bytes);

}  // namespace kx518
