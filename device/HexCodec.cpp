#include "device/HexCodec.h"

#include <string>

namespace kx518 {

namespace {

// Value of a hex digit of either case, -1 for anything else.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

QByteArray TextToHex(const QByteArray& bytes) {
    // QByteArray::toHex gives lowercase; the device protocol and every marker
    // are written in uppercase.
    return bytes.toHex().toUpper();
}

QByteArray HexToText(const QByteArray& hex) {
    const qsizetype pairs = hex.size() / 2;
    QByteArray bytes(pairs, '\0');
    for (qsizetype i = 0; i < pairs; ++i) {
        const int high = HexDigitValue(hex[2 * i]);
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            throw FailureError(Failure{QStringLiteral("decode"), QStringLiteral("hex text"),
                                       QStringLiteral("not a hex pair: \"%1\" at position %2")
                                           .arg(QString::fromLatin1(hex.mid(2 * i, 2)))
                                           .arg(2 * i + 1)});
        }
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return TrimBlanks(bytes);
}

QByteArray PackHexBytes(const QByteArray& command) {
    QByteArray bytes;
    bytes.reserve(command.size() / 2);
    int high = -1;
    for (const char c : command) {
        const int value = HexDigitValue(c);
        if (value < 0) continue;
        if (high < 0) {
            high = value;
        } else {
            bytes.append(static_cast<char>(high * 16 + value));
            high = -1;
        }
    }
    return bytes;
}

int FindMarker(const QByteArray& hex, const char* marker, int from) {
    // An empty marker is never "found": callers treat a hit as proof that a
    // reply holds something.
    if (marker == nullptr || *marker == '\0') return 0;
    // Only a hit that starts on a byte counts: the hex text of stray bytes
    // such as 21 D0 holds "1D" across its two bytes, and taking that for a
    // separator would put garbage onto the screen as card data.
    for (qsizetype at = qMax(from, 1) - 1;;) {
        const qsizetype hit = hex.indexOf(marker, at);
        if (hit < 0) return 0;
        if (hit % 2 == 0) return static_cast<int>(hit) + 1;
        at = hit + 1;
    }
}

bool DecodedContains(const QByteArray& hexBuffer, const char* marker) {
    if (marker == nullptr || *marker == '\0') return false;
    return HexToText(hexBuffer).contains(marker);
}

QByteArray HexSegment(const QByteArray& hex, int start, int count) {
    if (start <= 0 || count <= 0 || start > hex.size()) return {};
    return hex.mid(start - 1, count);
}

QByteArray TrimBlanks(const QByteArray& bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && IsBlank(bytes[begin])) ++begin;
    while (end > begin && IsBlank(bytes[end - 1])) --end;
    return bytes.mid(begin, end - begin);
}

}  // namespace kx518
