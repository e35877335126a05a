#pragma once
// The KX-518's behaviour without any I/O: what a command arms, what a swipe
// answers. The simulator feeds it parsed commands and operator swipes and
// puts the replies on the line.

#include <QByteArray>
#include <optional>

#include "CardGenerator.h"
#include "CommandParser.h"

namespace kx518sim {

struct WrittenCard {
    QByteArray track1;
    QByteArray track2;
};

struct SwipeResult {
    bool swiped = false;  // false: nothing was armed, the card passed unnoticed
    QByteArray reply;
    std::optional<WrittenCard> written;
};

class Device {
  public:
    enum class Armed { Nothing, Read, Write };

    explicit Device(quint32 seed) : m_cards(seed) {}

    // Arms or disarms; returns the reply the command gets at once (only an
    // idle status request gets one).
    QByteArray Handle(const Command& command);

    // A good swipe: generated data for a read, a written card for a write
    // (unless fail-every makes it fail).
    SwipeResult Swipe();
    // A read swipe carrying the given tracks; a write swipe ignores them.
    SwipeResult SwipeWith(const QByteArray& track1, const QByteArray& track2);
    // A swipe the head could not read or write.
    SwipeResult Fail();

    void Disarm() { m_armed = Armed::Nothing; }
    Armed armed() const { return m_armed; }

    void SetIdleStatus(bool on) { m_idleStatus = on; }
    // Every count-th write swipe fails; 0 never.
    void SetFailEvery(int count);

    static QByteArray ReadReply(int mode, const QByteArray& track1, const QByteArray& track2);
    static const QByteArray kIdleStatusReply;
    static const QByteArray kReadErrorReply;
    static const QByteArray kWriteSuccessReply;
    static const QByteArray kWriteFailureReply;

  private:
    SwipeResult WriteSwipe();

    CardGenerator m_cards;
    Armed m_armed = Armed::Nothing;
    int m_readMode = 0;
    WrittenCard m_pendingWrite;
    bool m_idleStatus = true;
    int m_failEvery = 0;
    int m_writeSwipes = 0;  // since fail-every was set
};

}  // namespace kx518sim
