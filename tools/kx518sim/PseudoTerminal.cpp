#include "PseudoTerminal.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kx518sim {
namespace {

bool MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

std::string ReadLink(const std::string& path) {
    std::vector<char> target(4096);
    const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
    return length < 0 ? std::string() : std::string(target.data(), size_t(length));
}

}  // namespace

bool PseudoTerminal::Fail(const std::string& what) {
    m_error = what + ": " + std::strerror(errno);
    Close();
    return false;
}

bool PseudoTerminal::Open() {
    Close();
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) return Fail("posix_openpt");
    if (grantpt(m_master) != 0) return Fail("grantpt");
    if (unlockpt(m_master) != 0) return Fail("unlockpt");
    char name[256];
    if (ptsname_r(m_master, name, sizeof name) != 0) return Fail("ptsname");
    m_slavePath = name;
    if (!MakeRaw(m_master)) return Fail("raw mode on master");
    m_heldSlave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_heldSlave < 0) return Fail("open " + m_slavePath);
    // Without this the line discipline would echo, translate CR/LF and
    // swallow control bytes for any client that does not set raw mode.
    if (!MakeRaw(m_heldSlave)) return Fail("raw mode on " + m_slavePath);
    const int flags = fcntl(m_master, F_GETFL);
    if (flags < 0 || fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) return Fail("O_NONBLOCK");
    StartWatch();
    return PointLinkAtSlave();
}

void PseudoTerminal::StartWatch() {
    m_openers = 0;
    m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch < 0) return;
    constexpr uint32_t kOpenClose = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
    // Started after the held slave was opened, so only others' opens count.
    m_slaveWatch = inotify_add_watch(m_watch, m_slavePath.c_str(), kOpenClose);
    if (m_slaveWatch < 0) {
        close(m_watch);
        m_watch = -1;
        return;
    }
    // The kernel merges an event into the last one still unread when they
    // are alike, so two opens in a row would count as one and the port would
    // seem closed while still open. The directory's watch reports each open
    // and close as well, between the node's own events, so none look alike.
    // Its events are only skipped; without it the count is as before.
    const std::string directory = m_slavePath.substr(0, m_slavePath.rfind('/'));
    inotify_add_watch(m_watch, directory.c_str(), kOpenClose);
}

std::vector<bool> PseudoTerminal::TakeOpenCloseChanges() {
    std::vector<bool> changes;
    if (m_watch < 0) return changes;
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    while ((length = read(m_watch, buffer, sizeof buffer)) > 0) {
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Counts are lost: stop watching rather than drop good replies.
                close(m_watch);
                m_watch = -1;
                return changes;
            }
            if (event->wd != m_slaveWatch) continue;
            if (event->mask & IN_OPEN) {
                if (m_openers++ == 0) changes.push_back(true);
            } else if ((event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && m_openers > 0 &&
                       --m_openers == 0) {
                // A closed port loses what it had not read, as a UART driver does.
                tcflush(m_heldSlave, TCIFLUSH);
                changes.push_back(false);
            }
        }
    }
    return changes;
}

bool PseudoTerminal::PointLinkAtSlave() {
    struct stat existing {};
    if (lstat(m_linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        errno = EEXIST;
        return Fail(m_linkPath + " exists and is not a symlink");
    }
    // Made aside and renamed over the old link, so the path never dangles.
    const std::string temporary = m_linkPath + ".new";
    unlink(temporary.c_str());
    if (symlink(m_slavePath.c_str(), temporary.c_str()) != 0) return Fail("symlink " + temporary);
    if (rename(temporary.c_str(), m_linkPath.c_str()) != 0) {
        const int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return Fail("rename to " + m_linkPath);
    }
    return true;
}

void PseudoTerminal::Close() {
    // Leaves a link alone that someone else has pointed elsewhere meanwhile.
    if (!m_slavePath.empty() && ReadLink(m_linkPath) == m_slavePath) unlink(m_linkPath.c_str());
    if (m_watch >= 0) close(m_watch);
    if (m_heldSlave >= 0) close(m_heldSlave);
    if (m_master >= 0) close(m_master);
    m_watch = -1;
    m_heldSlave = -1;
    m_master = -1;
    m_openers = 0;
    m_slavePath.clear();
}

}  // namespace kx518sim
