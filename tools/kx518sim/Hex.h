#pragma once
// Bytes as they appear in events, the journal and control lines: two
// upper-case hex digits per byte, "-" for an empty track.

#include <QByteArray>
#include <cctype>
#include <optional>

namespace kx518sim {

inline QByteArray Hex(const QByteArray& bytes) {
    return bytes.toHex().toUpper();
}

inline QByteArray TrackHex(const QByteArray& bytes) {
    return bytes.isEmpty() ? "-" : Hex(bytes);
}

// Strict, unlike QByteArray::fromHex, so a typo in a control line is refused
// rather than turned into other bytes.
inline std::optional<QByteArray> ParseHex(const QByteArray& text) {
    if (text.isEmpty() || text.size() % 2 != 0) return std::nullopt;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return QByteArray::fromHex(text);
}

inline std::optional<QByteArray> ParseTrackHex(const QByteArray& text) {
    if (text == "-") return QByteArray();
    return ParseHex(text);
}

}  // namespace kx518sim
