/*
 * Works as a small state machine: Handle sets what is armed, and the next swipe answers to match
 * and disarms, so a Read or Write command serves one swipe. Swipe and SwipeWith both hand an armed
 * write to WriteSwipe, which passes it to Fail when its turn to fail comes. A later Read or Write
 * command replaces the one still waiting.
 */
#include "Device.h"

namespace kx518sim {

const QByteArray Device::kIdleStatusReply = QByteArray::fromHex("1B6F");
const QByteArray Device::kReadErrorReply = QByteArray::fromHex("1B7271");     // ESC "rq"
const QByteArray Device::kWriteSuccessReply = QByteArray::fromHex("1B7270");  // ESC "rp"
const QByteArray Device::kWriteFailureReply = QByteArray::fromHex("1B7231");  // ESC "r1"

QByteArray Device::ReadReply(int mode, const QByteArray& track1, const QByteArray& track2) {
    QByteArray reply = QByteArray::fromHex("1B73");
    if (mode != 2) reply += track1;
    // The 1D goes out even without track 1, so a mode 2 reply starts with 1B 73 1D.
    if (mode != 1) reply += char(0x1D) + track2;
    return reply + QByteArray::fromHex("3F1C");
}

QByteArray Device::Handle(const Command& command) {
    switch (command.kind) {
        case Command::Kind::Reset:
            Disarm();
            break;
        case Command::Kind::Status:
            // While waiting for a swipe the device stays quiet.
            if (m_armed == Armed::Nothing && m_idleStatus) return kIdleStatusReply;
            break;
        case Command::Kind::Read:
            m_armed = Armed::Read;
            m_readMode = command.readMode;
            break;
        case Command::Kind::Write:
            m_armed = Armed::Write;
            m_pendingWrite = {command.track1, command.track2};
            break;
        case Command::Kind::Unknown:
            break;
    }
    return {};
}

void Device::SetFailEvery(int count) {
    m_failEvery = count;
    m_writeSwipes = 0;
}

SwipeResult Device::Swipe() {
    if (m_armed == Armed::Write) return WriteSwipe();
    // Drawn even when nothing is armed, so an unnoticed swipe still uses up a card number.
    const CardTracks card = m_cards.Next();
    return SwipeWith(card.track1, card.track2);
}

SwipeResult Device::SwipeWith(const QByteArray& track1, const QByteArray& track2) {
    if (m_armed == Armed::Write) return WriteSwipe();
    if (m_armed == Armed::Nothing) return {};
    Disarm();
    return {true, ReadReply(m_readMode, track1, track2), std::nullopt};
}

SwipeResult Device::WriteSwipe() {
    ++m_writeSwipes;
    // With m_failEvery at 3, write swipes 3 and 6 fail; the > 0 test also keeps zero out of the
    // modulo.
    if (m_failEvery > 0 && m_writeSwipes % m_failEvery == 0) return Fail();
    Disarm();
    return {true, kWriteSuccessReply, m_pendingWrite};
}

SwipeResult Device::Fail() {
    // Saved first, because Disarm() clears the state that picks the reply.
    const Armed was = m_armed;
    Disarm();
    switch (was) {
        case Armed::Read:
            return {true, kReadErrorReply, std::nullopt};
        case Armed::Write:
            return {true, kWriteFailureReply, std::nullopt};
        case Armed::Nothing:
            break;
    }
    return {};
}

}  // namespace kx518sim
