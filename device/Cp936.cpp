#include "device/Cp936.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kx518 {

// Opening a converter looks the code page up by name every time; a card's
// handling converts several texts, so each thread keeps one of each. Stateless:
// every call converts a whole text, as a fresh converter would.
QByteArray ToCp936(const QString& text) {
    thread_local QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QString FromCp936(const QByteArray& bytes) {
    thread_local QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

}  // namespace kx518
