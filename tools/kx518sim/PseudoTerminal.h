#pragma once
// The simulator's end of the serial line: a pty master, plus a symlink at a
// fixed path that the program opens as its port.
//
// The slave is opened once here and held: its raw settings then survive the
// program closing and reopening the port, and the master does not report
// hang-up (and read EIO) whenever the program has the port closed.
//
// Held open, the slave would also keep every byte sent while the program's
// port is closed and hand it over at the next open, which a real port never
// does. So the slave's device node is watched (inotify) for opens and closes
// by others: a last close flushes what the program left unread, and the
// simulator drops what it would send while nobody has the port open.

#include <string>
#include <vector>

namespace kx518sim {

class PseudoTerminal {
  public:
    explicit PseudoTerminal(std::string linkPath) : m_linkPath(std::move(linkPath)) {}
    ~PseudoTerminal() { Close(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // A new pty and the link pointing at it. On failure returns false and
    // leaves a reason in error().
    bool Open();
    // Closes both ends and removes the link: the program's port sees the
    // line hang up.
    void Close();

    bool isOpen() const { return m_master >= 0; }
    // Whether some process other than this one has the slave open. Also true
    // when opens cannot be watched, so that nothing is ever dropped then.
    bool farEndOpen() const { return m_watch < 0 || m_openers > 0; }
    // Takes in the opens and closes seen since the last call (non-blocking);
    // returns each change of farEndOpen() in order (true: opened).
    std::vector<bool> TakeOpenCloseChanges();
    int watchFd() const { return m_watch; }
    int masterFd() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }
    const std::string& error() const { return m_error; }

  private:
    bool Fail(const std::string& what);
    bool PointLinkAtSlave();
    void StartWatch();

    std::string m_linkPath;
    std::string m_slavePath;
    std::string m_error;
    int m_master = -1;
    int m_heldSlave = -1;
    int m_watch = -1;       // inotify: opens and closes of the slave's node
    int m_slaveWatch = -1;  // the node's watch (the other is on its directory)
    int m_openers = 0;
};

}  // namespace kx518sim
