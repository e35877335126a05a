#include "device/LineModel.h"

#include <algorithm>

namespace kx518 {

namespace {
constexpr long long kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
}

UartOutputModel::UartOutputModel(int baud, Now now)
    : m_now(std::move(now)),
      m_byteTime(std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000LL / std::max(baud, 1))) {}

void UartOutputModel::Take(int count) {
    if (count <= 0) return;
    // Bytes taken while the wire is idle start at once; others queue behind.
    m_emptyAt = std::max(m_emptyAt, m_now()) + count * m_byteTime;
}

int UartOutputModel::Held() const {
    const auto left = m_emptyAt - m_now();
    if (left <= Clock::duration::zero()) return 0;
    // A byte partly on the wire still counts as held.
    const auto bytes = (left + m_byteTime - std::chrono::nanoseconds(1)) / m_byteTime;
    return static_cast<int>(bytes);
}

void UartOutputModel::Clear() {
    m_emptyAt = {};
}

}  // namespace kx518
