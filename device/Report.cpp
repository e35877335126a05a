/*
 * Writes each failure to standard error first, then hands any operator text to one replaceable,
 * process-wide callback.
 */
#include "device/Report.h"

#include <cstdio>
#include <utility>

namespace kx518 {

namespace {

OperatorChannel& Channel() {
    static OperatorChannel channel;
    return channel;
}

}  // namespace

void SetOperatorChannel(OperatorChannel channel) {
    Channel() = std::move(channel);
}

void Report(const Failure& failure, const QString& operatorText) {
    ReportOnStderr(failure.Line());
    // Until a channel is set the std::function is empty, and calling it would throw.
    if (!operatorText.isEmpty() && Channel()) Channel()(operatorText);
}

void ReportOnStderr(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

}  // namespace kx518
