#pragma once
// Hex text: the form in which every command, frame and received chunk is held.
// All functions work on bytes (code page 936 text is a byte string); none
// needs a window.

#include <QByteArray>

#include "device/Failure.h"

namespace kx518 {

// Each byte as two uppercase hex digits, high digit first.
QByteArray TextToHex(const QByteArray& bytes);

// Decodes pairs (either case; a trailing odd digit is ignored), then trims
// bytes 0x00..0x20 from both ends. Throws FailureError on a pair that is not
// two hexadecimal digits.
QByteArray HexToText(const QByteArray& hex);

// The bytes SendHexBytes puts on the line: keeps only hex digits, packs
// pairs, drops a trailing odd digit.
QByteArray PackHexBytes(const QByteArray& command);

// 1-based position of the first occurrence of marker in hex that starts on a
// byte (an odd position) at or after the 1-based position from,
// case-sensitive; 0 when absent.
int FindMarker(const QByteArray& hex, const char* marker, int from = 1);

// True when HexToText(hexBuffer) holds marker (e.g. "rp", "rq").
bool DecodedContains(const QByteArray& hexBuffer, const char* marker);

// count characters of hex from 1-based start; empty when count <= 0 or the
// start lies beyond the end; stops at the end.
QByteArray HexSegment(const QByteArray& hex, int start, int count);

// Bytes 0..32 removed from both ends.
QByteArray TrimBlanks(const QByteArray& bytes);

}  // namespace kx518
