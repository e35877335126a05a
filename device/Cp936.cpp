#include "device/Cp936.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kx518 {

QByteArray ToCp936(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString FromCp936(const QByteArray& bytes) {
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

}  // namespace kx518
