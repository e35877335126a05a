#pragma once
// A stretch of a test run as an ordinary user, so that file permissions
// protect as they do for the operator: root gets past them, and CI runs as
// root. The folder given (with all it holds) is handed to that user first,
// so the owner's permission bits are the ones that count, as for the
// operator's own files. Outside root the process is such a user already and
// nothing changes.
//
// The real and effective user ids change for the whole process; the saved
// one stays root's, which is how the destructor takes root back.

#include <QString>

namespace kx518test {

class WithoutRoot {
  public:
    explicit WithoutRoot(const QString& folder);
    ~WithoutRoot();
    WithoutRoot(const WithoutRoot&) = delete;
    WithoutRoot& operator=(const WithoutRoot&) = delete;

    // Empty once the process acts as an ordinary user, else why it does not.
    const QString& error() const { return m_error; }

  private:
    bool m_dropped = false;
    QString m_error;
};

}  // namespace kx518test
