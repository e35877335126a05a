#pragma once
// A failure as the program reports it, in one form everywhere: what it
// tried, on what, and the system's reason ("cannot open /dev/ttyUSB0:
// Permission denied"). Thrown as FailureError where a call cannot go on,
// returned as a value where the caller decides; reported through Report.

#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kx518 {

struct Failure {
    QString action;  // "open", "write to", "read"
    QString object;  // a path or a COM name
    QString reason;  // the system's words

    // The line standard error gets.
    QString Line() const;
    // What a text about `about` adds to it: the reason when the failure is
    // on that same object, else the whole line (a folder that could not be
    // made, another file that could not be read).
    QString About(const QString& about) const;
};

// The system's words for an errno value.
QString SystemReason(int savedErrno);
Failure SystemFailure(const QString& action, const QString& object, int savedErrno);

// The operator's words for a reason, in the window's language: the common
// reasons (no space, a read-only file system, permission, no such file or
// folder, a disk error, a folder where a file should be, a FIFO or device,
// a file too large, busy) whether given as an errno or as the system's or
// Qt's words for one; any other reason as it was given. Standard error
// keeps the system's own words (Failure::Line).
QString OperatorReason(int savedErrno);
QString OperatorReason(const QString& reason);
// Line() in the operator's words: what was tried, on what, and why.
QString OperatorLine(const Failure& failure);
// About() in the operator's words.
QString OperatorAbout(const Failure& failure, const QString& about);

// What a call that either works or fails gives back: done, or the failure
// that stopped it. It has no conversion to bool, so a caller says which it
// asks (ok()), and nothing reads a failure as success.
class [[nodiscard]] Outcome {
  public:
    Outcome() = default;                                         // done
    Outcome(Failure failure) : m_failure(std::move(failure)) {}  // NOLINT: a failure is an outcome

    bool ok() const { return !m_failure.has_value(); }
    // The failure; only when !ok().
    const Failure& failure() const { return *m_failure; }

  private:
    std::optional<Failure> m_failure;
};

class FailureError : public std::runtime_error {
  public:
    explicit FailureError(Failure failure);
    const Failure& failure() const { return m_failure; }

  private:
    Failure m_failure;
};

}  // namespace kx518
