#pragma once
// The waits the device protocol fixes, handed to the line and the card logic
// as a value. ProtocolTiming() is the program's one instance: tests shorten
// its waits there; the program never changes the defaults.

#include <chrono>

namespace kx518 {

struct Timing {
    // The drain wait checks the output count again once the bytes it reads
    // would have left a 9600-baud line (no less than drainPollMin after); a
    // count still there then is checked again after no more than drainPoll.
    // It watches for drainLimit at most.
    std::chrono::milliseconds drainPoll{10};
    std::chrono::milliseconds drainPollMin{1};
    std::chrono::milliseconds drainLimit{20200};
    std::chrono::milliseconds drainSettle{200};           // of quiet, after the buffer is empty
    std::chrono::milliseconds incompleteReplyPause{100};  // for the rest of a reply in pieces
    // After a write's wait ended with a reset, a success may still be on its
    // way: the card it reports is on the counter.
    std::chrono::milliseconds lateSuccessWindow{5000};
    std::chrono::milliseconds tick{1000};       // OpenTimer interval
    std::chrono::milliseconds reopenPause{50};  // between closing and reopening the port
};

Timing& ProtocolTiming();

}  // namespace kx518
