// Hex text on arbitrary bytes: every codec function against a plain
// reference written here. A FailureError is a legitimate answer to a
// pair that is not two hex digits; any other exception, a crash or a result
// that differs from the reference is a fault.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "device/HexCodec.h"
#include "device/Protocol.h"
#include "fuzz/FuzzCheck.h"

using namespace kx518;

namespace {

std::string Std(const QByteArray& bytes) {
    return bytes.toStdString();
}

// The cast comes first because std::isxdigit is undefined for a negative value, which a byte from
// 0x80 up is wherever char is signed.
bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string TrimmedReference(const std::string& bytes) {
    // Compared as unsigned, so bytes from 0x80 up are text and not blanks; NUL counts as a blank.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    while (begin < end && blank(bytes[begin])) ++begin;
    while (end > begin && blank(bytes[end - 1])) --end;
    return bytes.substr(begin, end - begin);
}

// Both characters must be hex digits, which each caller checks first: strtol stops at the first
// one that is not. '4' and '1' give 0x41, 'A'.
char PairValue(char high, char low) {
    const char pair[3] = {high, low, '\0'};
    return static_cast<char>(std::strtol(pair, nullptr, 16));
}

// Decoded and trimmed, or nullopt when a full pair holds a non-hex character.
std::optional<std::string> DecodeReference(const std::string& hex) {
    std::string bytes;
    // A last character without a partner is neither decoded nor checked, so "414" and "41G" both
    // give "A".
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (!IsHexDigit(hex[i]) || !IsHexDigit(hex[i + 1])) return std::nullopt;
        bytes.push_back(PairValue(hex[i], hex[i + 1]));
    }
    return TrimmedReference(bytes);
}

void CheckHexToText(const QByteArray& hex) {
    const std::optional<std::string> expected = DecodeReference(Std(hex));
    try {
        const QByteArray decoded = HexToText(hex);
        FUZZ_CHECK(expected.has_value());
        FUZZ_CHECK(Std(decoded) == *expected);
    } catch (const FailureError&) {
        FUZZ_CHECK(!expected.has_value());
    }
}

// Positions count from 1, and 0 means not found. A match counts only where a byte's pair starts:
// in "341041" the marker "41" is passed over at index 1 and found at index 4, so the answer is 5.
void CheckFindMarker(const QByteArray& hex, const char* marker) {
    const int found = FindMarker(hex, marker);
    const std::size_t length = std::strlen(marker);
    if (length == 0) {
        FUZZ_CHECK(found == 0);
        return;
    }
    std::size_t expected = Std(hex).find(marker);
    // The npos test must come first: npos is odd, and searching from npos + 1, which wraps to 0,
    // would start over without end.
    while (expected != std::string::npos && expected % 2 != 0)
        expected = Std(hex).find(marker, expected + 1);
    if (expected == std::string::npos) {
        FUZZ_CHECK(found == 0);
        return;
    }
    FUZZ_CHECK(found > 0);
    FUZZ_CHECK(hex.mid(found - 1, static_cast<qsizetype>(length)) == QByteArray(marker));
    FUZZ_CHECK(static_cast<std::size_t>(found) == expected + 1);  // the first on a byte
}

// The search runs on the trimmed text, so blanks at its ends cannot match. An empty marker gives
// false even when the hex is bad, hence the length test in the catch.
void CheckDecodedContains(const QByteArray& hex, const char* marker) {
    const std::size_t length = std::strlen(marker);
    const std::optional<std::string> decoded = DecodeReference(Std(hex));
    try {
        const bool contains = DecodedContains(hex, marker);
        if (length == 0) {
            FUZZ_CHECK(!contains);
            return;
        }
        FUZZ_CHECK(decoded.has_value());
        FUZZ_CHECK(contains == (decoded->find(marker) != std::string::npos));
    } catch (const FailureError&) {
        FUZZ_CHECK(length != 0 && !decoded.has_value());
    }
}

void CheckHexSegment(const QByteArray& hex, int start, int count) {
    const QByteArray segment = HexSegment(hex, start, count);
    if (start <= 0 || count <= 0 || start > hex.size()) {
        FUZZ_CHECK(segment.isEmpty());
        return;
    }
    FUZZ_CHECK(segment.size() <= count);
    // The checks above keep both casts from wrapping. substr stops at the end of the text: start 5
    // and count 10 on "ABCDEF" give "EF".
    const std::string expected =
        Std(hex).substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count));
    FUZZ_CHECK(Std(segment) == expected);
}

void CheckRoundTrip(const QByteArray& bytes) {
    const QByteArray hex = TextToHex(bytes);
    FUZZ_CHECK(hex.size() == 2 * bytes.size());
    for (const char c : hex) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    // Only the blanks at the ends are lost on the way back.
    const QByteArray back = HexToText(hex);
    FUZZ_CHECK(Std(back) == TrimmedReference(Std(bytes)));
    const bool blankEnds = !bytes.isEmpty() && (static_cast<unsigned char>(bytes.front()) <= 0x20 ||
                                                static_cast<unsigned char>(bytes.back()) <= 0x20);
    if (!blankEnds) FUZZ_CHECK(back == bytes);
    // Packing does not trim, so blank ends survive here: " A" becomes "2041", which HexToText
    // turns into "A" and PackHexBytes into " A".
    FUZZ_CHECK(PackHexBytes(hex) == bytes);
}

// Characters that are not hex digits are skipped before pairing, so a pair may span them: "4 1G4"
// leaves "414" and gives "A". No exception is accepted here.
void CheckPackHexBytes(const QByteArray& command) {
    std::string digits;
    for (const char c : command)
        if (IsHexDigit(c)) digits.push_back(c);
    std::string expected;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        expected.push_back(PairValue(digits[i], digits[i + 1]));
    FUZZ_CHECK(Std(PackHexBytes(command)) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Any int may come, negative ones and the extremes included. The provider takes integers from
    // the end of the input and strings from the front, so changing these calls changes what a
    // saved input means.
    const int start = input.ConsumeIntegral<int>();
    const int count = input.ConsumeIntegral<int>();
    // May be empty, and is passed on as a C string, so a NUL inside it ends the marker early.
    const std::string marker = input.ConsumeRandomLengthString(8);
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), static_cast<qsizetype>(rest.size()));

    CheckHexToText(bytes);
    CheckRoundTrip(bytes);
    CheckPackHexBytes(bytes);
    CheckHexSegment(bytes, start, count);
    // The markers the reply handlers seek, and one the input chooses.
    for (const char* sought :
         {kDataStartMarker, kTrack2StartMarker, kTrackSeparator, kDataEndMarker, marker.c_str()}) {
        CheckFindMarker(bytes, sought);
    }
    for (const char* sought : {kReadErrorMarker, kWriteSuccessMarker, marker.c_str()}) {
        CheckDecodedContains(bytes, sought);
    }
    return 0;
}
