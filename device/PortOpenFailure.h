#pragma once
// Why the port did not open, as data: what failed, on which port and device,
// and the system's words. Kept apart from the open sequence so that the
// operator's wording for it can be chosen without the serial port.

#include <QString>

#include "device/Failure.h"

namespace kx518 {

// What kept the port from opening. A refusal is a lack of permission when
// the user may not read and write the device, else another program holds it
// (Qt reports both, and a held lock, alike).
enum class OpenProblem {
    NotAPortName,  // the COM name has no port number
    Missing,       // no device, or a node without a device behind it
    Busy,
    NoPermission,
    Other,
};

struct PortOpenFailure {
    OpenProblem problem = OpenProblem::Other;
    QString comName;     // "COM3": the port as its number names it, or the name given
    QString devicePath;  // the device tried; empty when there was none
    // What failed, on what, and the system's reason ("cannot open
    // /dev/ttyUSB0: Permission denied").
    Failure failure;
};

}  // namespace kx518
