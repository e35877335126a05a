/*
 * Turns decimal text into an int or throws.
 */
#include "operations/StrToInt.h"

namespace kx518 {

int StrToInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Also reached on overflow, such as 2147483648.
    if (!ok) throw ConversionError("'" + text.toStdString() + "' is not a valid integer value");
    return value;
}

}  // namespace kx518
