/*
 * Builds failure texts from action, object and reason, and carries a Failure inside an exception.
 */
#include "device/Failure.h"

#include <cstring>

namespace kx518 {

QString Failure::Line() const {
    return QStringLiteral("cannot %1 %2: %3").arg(action, object, reason);
}

QString Failure::About(const QString& about) const {
    return about == object ? reason : Line();
}

QString SystemReason(int savedErrno) {
    return QString::fromLocal8Bit(std::strerror(savedErrno));
}

Failure SystemFailure(const QString& action, const QString& object, int savedErrno) {
    return Failure{action, object, SystemReason(savedErrno)};
}

// The base is initialised first, so Line reads the failure before it is moved into the member.
FailureError::FailureError(Failure failure)
    : std::runtime_error(failure.Line().toStdString()), m_failure(std::move(failure)) {}

}  // namespace kx518
