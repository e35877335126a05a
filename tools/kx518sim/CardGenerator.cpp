/*
 * Turns a seed into a run of card tracks: it fixes the starting number, and Next() then counts up
 * and draws an expiry for each card.
 */
#include "CardGenerator.h"

namespace kx518sim {
namespace {
constexpr quint64 kFifteenDigits = 100000000000000ULL;  // 10^14: smallest 15-digit number
}

// The start lies below 9 * 10^14, so at least 10^14 cards fit before a 16th digit appears.
CardGenerator::CardGenerator(quint32 seed)
    : m_random(seed),
      m_nextNumber(kFifteenDigits + m_random.bounded(quint64(8) * kFifteenDigits)) {}

CardTracks CardGenerator::Next() {
    const QByteArray number = "4" + QByteArray::number(m_nextNumber++);
    const int year = 25 + m_random.bounded(10);
    const int month = 1 + m_random.bounded(12);
    const QByteArray expiry =
        QByteArray::number(year) + QByteArray::number(month).rightJustified(2, '0');
    return {"B" + number, number + "=" + expiry};
}

}  // namespace kx518sim
