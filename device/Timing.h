#pragma once
// The waits the device protocol fixes, handed to the line and the card logic
// as a value. ProtocolTiming() is the program's one instance: tests shorten
// its waits there; the program never changes the defaults.

#include <chrono>

namespace kx518 {

struct Timing {
    std::chrono::milliseconds drainPoll{200};             // between output-buffer polls
    int drainMaxPolls{100};                               // polls before giving up on a drain
    std::chrono::milliseconds drainSettle{200};           // after the buffer is empty
    std::chrono::milliseconds incompleteReplyPause{100};  // for the rest of a reply in pieces
    std::chrono::milliseconds tick{1000};                 // OpenTimer interval
    std::chrono::milliseconds reopenPause{50};            // between closing and reopening the port
};

Timing& ProtocolTiming();

}  // namespace kx518
