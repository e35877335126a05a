#pragma once
// The one way the program reports a failure beside what the operator sees:
// a line on standard error, action + object + the system's reason
// ("cannot open /dev/ttyUSB0: Permission denied").

#include <QString>

namespace kx518 {

void ReportOnStderr(const QString& line);

}  // namespace kx518
