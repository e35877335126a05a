#pragma once
// Files this process writes may grow to a few bytes only, as on a disk that
// has filled up: a write past the limit fails with EFBIG, for root as well.
// SIGXFSZ is ignored meanwhile, or it would end the process.

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

namespace kx518test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_savedAction);
        rlimit limited = m_saved;
        limited.rlim_cur = std::min(bytes, m_saved.rlim_max);
        m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return m_active; }
    void Lift() {
        if (m_lifted) return;
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::sigaction(SIGXFSZ, &m_savedAction, nullptr);
        m_lifted = true;
    }

  private:
    rlimit m_saved{};
    struct sigaction m_savedAction {};
    bool m_active = false;
    bool m_lifted = false;
};

}  // namespace kx518test
