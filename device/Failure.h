#pragma once
// A failure as the program reports it, in one form everywhere: what it
// tried, on what, and the system's reason ("cannot open /dev/ttyUSB0:
// Permission denied"). Thrown as FailureError where a call cannot go on,
// returned as a value where the caller decides; reported through Report.

#include <QString>
#include <stdexcept>

namespace kx518 {

struct Failure {
    QString action;  // "open", "write to", "read"
    QString object;  // a path or a COM name
    QString reason;  // the system's words

    // The line standard error gets.
    QString Line() const;
};

// The system's words for an errno value.
QString SystemReason(int savedErrno);
Failure SystemFailure(const QString& action, const QString& object, int savedErrno);

class FailureError : public std::runtime_error {
  public:
    explicit FailureError(Failure failure);
    const Failure& failure() const { return m_failure; }

  private:
    Failure m_failure;
};

}  // namespace kx518
