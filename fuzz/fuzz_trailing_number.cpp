// The consecutive run's number step on arbitrary text and any int32 step,
// against schoolbook decimal addition and subtraction done here digit by
// digit, so no overflow or rounding of the program's own arithmetic can hide.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "operations/TrailingNumber.h"

using namespace kx518;
using Status = IncrementResult::Status;

namespace {

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string PadLeft(const std::string& digits, std::size_t width) {
    return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

std::string Magnitude(std::int32_t step) {
    // The decimal text of |step|, built without negating (INT32_MIN has no
    // positive twin in 32 bits).
    std::string text = std::to_string(step);
    if (text[0] == '-') text.erase(0, 1);
    return text;
}

// a + b for digit strings, as wide as the wider operand or one digit more:
// the tail keeps its width and leading zeros.
std::string Add(const std::string& a, const std::string& b) {
    const std::size_t width = std::max(a.size(), b.size());
    const std::string x = PadLeft(a, width);
    const std::string y = PadLeft(b, width);
    std::string sum(width, '0');
    int carry = 0;
    for (std::size_t i = width; i-- > 0;) {
        const int total = (x[i] - '0') + (y[i] - '0') + carry;
        sum[i] = static_cast<char>('0' + total % 10);
        carry = total / 10;
    }
    return carry != 0 ? "1" + sum : sum;
}

// a - b for digit strings at the width of the wider; false when b > a.
bool Subtract(const std::string& a, const std::string& b, std::string* difference) {
    const std::size_t width = std::max(a.size(), b.size());
    const std::string x = PadLeft(a, width);
    const std::string y = PadLeft(b, width);
    std::string result(width, '0');
    int borrow = 0;
    for (std::size_t i = width; i-- > 0;) {
        int digit = (x[i] - '0') - (y[i] - '0') - borrow;
        borrow = digit < 0 ? 1 : 0;
        if (digit < 0) digit += 10;
        result[i] = static_cast<char>('0' + digit);
    }
    if (borrow != 0) return false;
    *difference = result;
    return true;
}

struct Expected {
    Status status;
    std::string text;
};

Expected Reference(const std::string& text, std::int32_t step) {
    if (text.empty()) return {Status::EmptyInput, {}};
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    const std::string trimmed = text.substr(begin, end - begin);
    if (trimmed.empty() || !IsDigit(trimmed.back())) return {Status::NoTrailingNumber, {}};

    std::size_t tailStart = trimmed.size();
    while (tailStart > 0 && IsDigit(trimmed[tailStart - 1])) --tailStart;
    const std::string prefix = trimmed.substr(0, tailStart);
    const std::string tail = trimmed.substr(tailStart);

    std::string digits;
    if (step >= 0) {
        digits = Add(tail, Magnitude(step));
    } else if (!Subtract(tail, Magnitude(step), &digits)) {
        return {Status::BelowZero, {}};
    }
    return {Status::Ok, prefix + digits};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::int32_t step = input.ConsumeIntegral<std::int32_t>();
    const std::string text = input.ConsumeRemainingBytesAsString();

    const IncrementResult result =
        IncrementTrailingNumber(QByteArray(text.data(), static_cast<qsizetype>(text.size())), step);
    const Expected expected = Reference(text, step);

    FUZZ_CHECK(result.status == expected.status);
    if (step >= 0) FUZZ_CHECK(result.status != Status::BelowZero);
    if (result.status != Status::Ok) {
        FUZZ_CHECK(result.text.isEmpty());
        return 0;
    }
    FUZZ_CHECK(result.text.toStdString() == expected.text);
    return 0;
}
