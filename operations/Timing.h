#pragma once
// The waits the device protocol fixes. Tests shorten them through
// ProtocolTiming(); the program never changes the defaults.

#include <chrono>

namespace kx518 {

struct Timing {
    std::chrono::milliseconds drainPoll{200};             // between output-buffer polls
    int drainMaxPolls{100};                               // polls before giving up on a drain
    std::chrono::milliseconds drainSettle{200};           // after the buffer is empty
    std::chrono::milliseconds incompleteReplyPause{100};  // after a read chunk without end marker
    std::chrono::milliseconds tick{1000};                 // OpenTimer interval
    std::chrono::milliseconds reopenPause{50};            // between closing and reopening the port
};

Timing& ProtocolTiming();

}  // namespace kx518
