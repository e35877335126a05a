/*
 * Keeps one mutable set of waits, built at first use.
 */
#include "device/Timing.h"

namespace kx518 {

Timing& ProtocolTiming() {
    static Timing timing;
    return timing;
}

}  // namespace kx518
