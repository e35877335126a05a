#pragma once
// When a reply of the device is complete. A reply is judged once its marker
// has come, or once the line has stayed quiet for the hold; but bytes that
// end in the first bytes of a reply are never judged on quiet alone: the
// rest of that reply may still come, and a success taken for a failure
// writes its card twice.

#include <QByteArray>

namespace kx518 {

// The device's whole replies that the card logic waits for, as hex text.
inline constexpr char kWriteSuccessReply[] = "1B7270";  // ESC r p
inline constexpr char kReadErrorReply[] = "1B7271";     // ESC r q

// The device's reply to a swipe: ESC r and a status byte, p for a written
// card. Any other status says the card was not written.
inline constexpr char kReplyLead[] = "1B72";  // ESC r

// True when hex (whole byte pairs) ends in a proper, non-empty beginning of
// reply, such as "1B" or "1B72" of "1B7270".
inline bool EndsInStartOf(const QByteArray& hex, const char* reply) {
    const QByteArray whole(reply);
    for (qsizetype length = whole.size() - 2; length >= 2; length -= 2) {
        if (hex.size() >= length && hex.endsWith(whole.left(length))) return true;
    }
    return false;
}

// True when hex holds the device's reply that a swipe did not write the
// card (ESC r and a status other than p). A write's reply that holds no
// success once the line has gone quiet is a failure as well, whatever its
// shape; this one needs no quiet to be known.
inline bool HoldsFailureAnswer(const QByteArray& hex) {
    for (qsizetype at = hex.indexOf(kReplyLead); at >= 0; at = hex.indexOf(kReplyLead, at + 1)) {
        if (at % 2 == 0 && at + 6 <= hex.size() && hex.mid(at + 4, 2) != "70") return true;
    }
    return false;
}

}  // namespace kx518
