/*
 * Checks IncrementTrailingNumber, which adds a signed 32-bit step to the decimal digits that end a
 * byte string. Each test hands a table of rows to one shared checker, which calls the function
 * once per row and compares both the status and the text. The rows share no state, so their order
 * does not matter. Together they pin down carrying and borrowing, kept width, numbers of hundreds
 * of digits, trimming, and the failure statuses.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "operations/TrailingNumber.h"

namespace kx518 {
namespace {

using Status = IncrementResult::Status;

constexpr std::int32_t kMaxStep = std::numeric_limits<std::int32_t>::max();
// -2147483648 has no positive counterpart in 32 bits, so code that negates the step as an int32
// would overflow on the rows using it.
constexpr std::int32_t kMinStep = std::numeric_limits<std::int32_t>::min();

// Rows are filled by position, so reordering these fields means rewriting the tables.
struct Case {
    const char* name;
    QByteArray text;
    std::int32_t step;
    Status status;
    QByteArray expected;  // empty unless status is Ok
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace names the
// row that failed.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IncrementResult result = IncrementTrailingNumber(c.text, c.step);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.text, c.expected);
    }
}

// The width grows only when a carry leaves the first digit: A98 + 9 gives 7 carry 1, then 9 + 1
// gives 10, hence A107. The code page 936 literals are split because a hex escape would otherwise
// swallow the digits after it.
TEST(TrailingNumberIncrement, AddsStepKeepingWidth) {
    Check({
        {"plain step", "A0001", 1, Status::Ok, "A0002"},
        {"carry into tens", "A0009", 1, Status::Ok, "A0010"},
        {"carry into hundreds", "A0099", 1, Status::Ok, "A0100"},
        {"carry into thousands", "A0999", 1, Status::Ok, "A1000"},
        {"grows past width", "A9999", 1, Status::Ok, "A10000"},
        {"digits only, grows", "9", 1, Status::Ok, "10"},
        {"step of nine", "123", 9, Status::Ok, "132"},
        {"one digit to two", "X5", 7, Status::Ok, "X12"},
        {"nine plus nine", "Z9", 9, Status::Ok, "Z18"},
        {"two-digit step", "12", 25, Status::Ok, "37"},
        {"step with carries, padded", "0195", 89, Status::Ok, "0284"},
        {"step with carries, grows", "99", 89, Status::Ok, "188"},
        {"step longer than number", "A5", 12345, Status::Ok, "A12350"},
        {"carry beyond step digits", "A98", 9, Status::Ok, "A107"},
        {"only last digit run counts", "A12B34", 1, Status::Ok, "A12B35"},
        {"punctuation in prefix", "NO.0099", 2, Status::Ok, "NO.0101"},
        {"A15 + 95", "A15", 95, Status::Ok, "A110"},
        {"A09 + 99", "A09", 99, Status::Ok, "A108"},
        {"A5 + 95", "A5", 95, Status::Ok, "A100"},
        {"largest step", "A0001", kMaxStep, Status::Ok, "A2147483648"},
        {"largest step on nines", "99999999999", kMaxStep, Status::Ok, "102147483646"},
        {"step zero", "A0042", 0, Status::Ok, "A0042"},
        {"zero number", "A000", 1, Status::Ok, "A001"},
        {"code page 936 prefix untouched",
         "\xB4\xC5"
         "0009",
         1, Status::Ok,
         "\xB4\xC5"
         "0010"},
        {"prefix ends in trail byte",
         "\xBF\xA8"
         "9",
         1, Status::Ok,
         "\xBF\xA8"
         "10"},
    });
}

TEST(TrailingNumberIncrement, HandlesNumbersLongerThanAnyMachineInteger) {
    const QByteArray nines(20, '9');
    const QByteArray zeros(20, '0');
    // 302 digits. Taking 6 from the final 5 borrows through all 300 zeros, turning them to 9 and
    // the 7 to 6.
    const QByteArray longNumber = "7" + QByteArray(300, '0') + "5";
    Check({
        {"twenty nines", "A" + nines, 1, Status::Ok, "A1" + zeros},
        {"hundreds of digits", longNumber, 10, Status::Ok, "7" + QByteArray(299, '0') + "15"},
        {"hundreds of digits, down", longNumber, -6, Status::Ok, "6" + QByteArray(300, '9') + "9"},
    });
}

// Leading zeros fill the old width: 3000000000 - 2147483648 is 852516352, shown as 0852516352. A
// result of exactly zero is still Ok.
TEST(TrailingNumberIncrement, SubtractsNegativeStepsDownToZero) {
    Check({
        {"one down", "A0010", -1, Status::Ok, "A0009"},
        {"borrow across digits", "A1000", -1, Status::Ok, "A0999"},
        {"exactly zero", "A5", -5, Status::Ok, "A0"},
        {"keeps width", "0284", -89, Status::Ok, "0195"},
        {"below zero", "A0005", -6, Status::BelowZero, ""},
        {"zero minus one", "0", -1, Status::BelowZero, ""},
        {"smallest step on small number", "10", kMinStep, Status::BelowZero, ""},
        {"smallest step", "3000000000", kMinStep, Status::Ok, "0852516352"},
        {"smallest step to zero", "2147483648", kMinStep, Status::Ok, "0000000000"},
        {"wide zero-padded number", "000000000002147483649", kMinStep, Status::Ok,
         "000000000000000000001"},
    });
}

// The NUL row passes its length, 6, because a QByteArray built from a bare literal stops at the
// first NUL.
TEST(TrailingNumberIncrement, TrimsBlankBytesFirst) {
    Check({
        {"tab, CR and LF", "\t77\r\n", 3, Status::Ok, "80"},
        {"spaces and NUL", QByteArray("  A7 \0", 6), 0, Status::Ok, "A7"},
        {"inner blanks kept", " A 9 ", 1, Status::Ok, "A 10"},
    });
}

// Only zero-length input is EmptyInput; blanks that trim away to nothing count as
// NoTrailingNumber.
TEST(TrailingNumberIncrement, ReportsTextWithoutTrailingNumber) {
    Check({
        {"empty", "", 1, Status::EmptyInput, ""},
        {"letters only", "ABC", 1, Status::NoTrailingNumber, ""},
        {"blanks only", "   ", 1, Status::NoTrailingNumber, ""},
        {"digits then letter", "12A", 1, Status::NoTrailingNumber, ""},
        {"code page 936 only", "\xB4\xC5", 1, Status::NoTrailingNumber, ""},
        {"blanks only, negative step", "\r\n", -1, Status::NoTrailingNumber, ""},
    });
}

}  // namespace
}  // namespace kx518
