#pragma once
// The number at the end of a card's track data, stepped up card by card in a
// consecutive run. Works on the digits as text, so numbers of any length keep
// their width and leading zeros.

#include <QByteArray>
#include <cstdint>

namespace kx518 {

struct IncrementResult {
    enum class Status {
        Ok,                // text holds the new track data
        EmptyInput,        // input was empty: empty result, no message
        NoTrailingNumber,  // trimmed input empty or not ending in a digit: operator is told
        BelowZero,         // a negative step would take the number below zero
    };
    Status status{Status::Ok};
    QByteArray text;  // empty unless status is Ok
};

// Trims bytes 0..32 from both ends, then adds step to the trailing run of
// digits: the exact decimal sum, zero-padded to the run's width and longer
// when it needs more digits.
IncrementResult IncrementTrailingNumber(const QByteArray& text, std::int32_t step);

}  // namespace kx518
