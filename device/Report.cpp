#include "device/Report.h"

#include <cstdio>

namespace kx518 {

void ReportOnStderr(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

}  // namespace kx518
