#include "support/WithoutRoot.h"

#include <ftw.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kx518test {

namespace {

// The user and group "nobody" stand for: no file outside the folder is theirs.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

int HandOver(const char* path, const struct stat*, int, FTW*) {
    return ::lchown(path, kUser, kGroup) == 0 ? 0 : errno;
}

QString Reason(const char* what, int savedErrno) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(savedErrno)));
}

}  // namespace

WithoutRoot::WithoutRoot(const QString& folder) {
    if (::geteuid() != 0) return;
    const int failed = ::nftw(QFile::encodeName(folder).constData(), HandOver, 16, FTW_PHYS);
    if (failed != 0) {
        m_error = Reason("cannot hand the folder over", failed < 0 ? errno : failed);
        return;
    }
    if (::setresuid(kUser, kUser, 0) != 0) {
        m_error = Reason("cannot become an ordinary user", errno);
        return;
    }
    m_dropped = true;
}

WithoutRoot::~WithoutRoot() {
    if (m_dropped && ::setresuid(0, 0, 0) != 0) std::abort();
}

}  // namespace kx518test
