#pragma once
// Track data for swipes that bring no data of their own: a new card number on
// every swipe, track 1 upper-case letters and digits, track 2 digits and '='.
// Neither can hold "rp" or "rq", which the program takes for status replies.

#include <QByteArray>
#include <QRandomGenerator>

namespace kx518sim {

struct CardTracks {
    QByteArray track1;  // e.g. "B4000001234567890"
    QByteArray track2;  // e.g. "4000001234567890=2512"
};

class CardGenerator {
  public:
    explicit CardGenerator(quint32 seed);
    CardTracks Next();

  private:
    QRandomGenerator m_random;
    quint64 m_nextNumber;  // counts up, so no two swipes share a number
};

}  // namespace kx518sim
