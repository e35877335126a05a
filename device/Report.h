#pragma once
// The one reporter of failures: the line on standard error (action, object,
// the system's reason), and the operator's text handed to the window, which
// decides where it shows (a box, the status bar). Nothing that fails is
// dropped without passing through here.

#include <QString>
#include <functional>

#include "device/Failure.h"

namespace kx518 {

// Where the operator's text of a failure goes; the window sets it. Until it
// does, failures go to standard error only.
using OperatorChannel = std::function<void(const QString& text)>;
void SetOperatorChannel(OperatorChannel channel);

// Standard error gets the failure's line; the operator gets operatorText
// when it is not empty.
void Report(const Failure& failure, const QString& operatorText = {});

// A line for standard error alone, for what is not a failure of the
// operator's action (a recovered journal, a file that changed).
void ReportOnStderr(const QString& line);

}  // namespace kx518
