#include "operations/TrailingNumber.h"

#include <cstdint>

#include "device/HexCodec.h"

namespace kx518 {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Adds amount to the decimal digits in place. The carry holds the part of
// amount not yet added plus the running carry, so it never overflows 64 bits.
void AddToDigits(QByteArray& digits, std::uint64_t amount) {
    std::uint64_t carry = amount;
    for (qsizetype i = digits.size() - 1; i >= 0 && carry != 0; --i) {
        const std::uint64_t total = static_cast<std::uint64_t>(digits[i] - '0') + carry;
        digits[i] = static_cast<char>('0' + total % 10);
        carry = total / 10;
    }
    QByteArray extra;
    for (; carry != 0; carry /= 10) extra.prepend(static_cast<char>('0' + carry % 10));
    digits.prepend(extra);
}

// Compares the value of digits (any width, leading zeros allowed) with amount.
bool DigitsLessThan(const QByteArray& digits, std::uint64_t amount) {
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == '0') ++first;
    const QByteArray significant = digits.mid(first);
    const QByteArray amountText = QByteArray::number(static_cast<qulonglong>(amount));
    if (significant.size() != amountText.size()) return significant.size() < amountText.size();
    return significant < amountText;
}

// Subtracts amount from the digits in place; the caller has made sure the
// value is at least amount, so the width never shrinks below the original.
void SubtractFromDigits(QByteArray& digits, std::uint64_t amount) {
    std::uint64_t borrow = amount;
    for (qsizetype i = digits.size() - 1; i >= 0 && borrow != 0; --i) {
        int digit = digits[i] - '0' - static_cast<int>(borrow % 10);
        borrow /= 10;
        if (digit < 0) {
            digit += 10;
            ++borrow;
        }
        digits[i] = static_cast<char>('0' + digit);
    }
}

}  // namespace

IncrementResult IncrementTrailingNumber(const QByteArray& text, std::int32_t step) {
    using Status = IncrementResult::Status;
    if (text.isEmpty()) return {Status::EmptyInput, {}};

    const QByteArray trimmed = TrimBlanks(text);
    if (trimmed.isEmpty() || !IsDigit(trimmed.back())) return {Status::NoTrailingNumber, {}};

    // Double-byte characters in code page 936 use bytes from 0x81 up, so a
    // run of ASCII digits can never start inside one.
    qsizetype tailStart = trimmed.size();
    while (tailStart > 0 && IsDigit(trimmed[tailStart - 1])) --tailStart;
    QByteArray digits = trimmed.mid(tailStart);

    // Widened first: the magnitude of INT32_MIN does not fit in 32 bits.
    const std::int64_t wideStep = step;
    if (wideStep >= 0) {
        AddToDigits(digits, static_cast<std::uint64_t>(wideStep));
    } else {
        const auto amount = static_cast<std::uint64_t>(-wideStep);
        if (DigitsLessThan(digits, amount)) return {Status::BelowZero, {}};
        SubtractFromDigits(digits, amount);
    }
    return {Status::Ok, trimmed.left(tailStart) + digits};
}

}  // namespace kx518
