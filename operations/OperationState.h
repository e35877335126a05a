#pragma once
// The card operation in progress: what the last press armed, fixed at the
// press, with the data it needs beside it. Only the card session's
// transition function changes it; every end of an operation puts back a
// default-constructed value, so nothing can stay armed by accident.

#include <QByteArray>
#include <QStringList>
#include <chrono>
#include <cstdint>

namespace kx518 {

struct OperationState {
    enum class Kind {
        Idle,            // nothing armed: replies change nothing on the line
        Reading,         // a read is armed; every reply re-arms it
        TypedWrite,      // one card of typed data
        ConsecutiveRun,  // cards whose trailing number steps up, for a count
        DataFileRun,     // one card per record of the data files
        Checking,        // a read for the check of the cards in doubt; every
                         // reply goes to the check and re-arms it
    };
    enum class Phase {
        Awaiting,  // a command is out; the wait timer counts the wait for a swipe
        Late,      // a write's wait ended with the device reset: nothing is
                   // armed and no timer runs, but a success that comes before
                   // lateUntil is the card that was sent
    };
    // What a card track contributes to each frame of a write, fixed at the
    // press.
    enum class Role { None, Typed, Consecutive, DataFile };

    Kind kind = Kind::Idle;
    Phase phase = Phase::Awaiting;
    Role roles[2] = {Role::None, Role::None};
    bool finished[2] = {false, false};  // a data-file track whose file has ended
    std::int32_t steps[2] = {0, 0};     // the step of each consecutive track, last taken
    std::int32_t runLength = 0;         // cards a consecutive run writes
    std::int32_t written = 0;           // successful writes since the press
    // A failed reply sent the frame again: should a success of the card be
    // on its way meanwhile, the device holds that frame when the write ends.
    bool frameResent = false;
    std::int32_t fileGeneration[2] = {0, 0};  // the browse each data-file track runs on

    // The command in force (a write frame, a read command) has left for the
    // device. Until then the device still acts on what it held before, and
    // what it answers is no answer to this command.
    bool frameLeft = false;
    // The card of the frame before this one, while the device may still
    // answer for it: a success that arrives before this frame left is
    // that card's. written: it had its success already (a second one for it
    // is no card); else card is its ledger number, its verdict open.
    struct Prior {
        bool active = false;
        bool written = false;
        std::uint64_t card = 0;
        QStringList logEntries;
        QByteArray reply;  // hex text that came for it
    };
    Prior prior;

    QByteArray command;            // hex text of the read command or the write frame in force
    QStringList logEntries;        // the log's lines for the card the frame carries
    std::uint64_t card = 0;        // the ledger's number of that card while its verdict is open
    QByteArray reply;              // hex text received since the last reply was judged
    std::int32_t waitSeconds = 0;  // ticks of the current wait, shown in l_timer
    std::chrono::steady_clock::time_point lateUntil{};

    // A read is armed: the operator's read or the check's.
    bool Reads() const { return kind == Kind::Reading || kind == Kind::Checking; }
    bool Writing() const {
        return kind == Kind::TypedWrite || kind == Kind::ConsecutiveRun ||
               kind == Kind::DataFileRun;
    }
};

// Ticks of a wait before the device is reset.
inline constexpr std::int32_t kWaitTimeoutTicks = 20;

// More reply bytes than any reply of the device holds (a read of both tracks
// is about a hundred): such a "reply" is a failed one, never a growing buffer.
inline constexpr int kMaxReplyBytes = 1024;

}  // namespace kx518
