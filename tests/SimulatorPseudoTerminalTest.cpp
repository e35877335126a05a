// The simulated device's end of the serial line, in this process: the pty
// is published at the link path, passes every byte unchanged whatever the
// opener's settings, tells when the port is opened and closed, and hangs up
// for the program when closed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kx518sim/PseudoTerminal.h"

namespace {

using kx518sim::PseudoTerminal;

constexpr int kTimeoutMs = 3000;

// Reads from fd until expectedSize bytes came, waiting on poll() for each
// chunk; returns what came (less on a timeout or hang-up).
QByteArray ReadBytes(int fd, int expectedSize) {
    QByteArray bytes;
    while (bytes.size() < expectedSize) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, kTimeoutMs) <= 0 || !(pfd.revents & POLLIN)) break;
        char buffer[256];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) break;
        bytes.append(buffer, int(count));
    }
    return bytes;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    return write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

class SimulatorPseudoTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_pty.Open()) << m_pty.error();
    }
    void TearDown() override {
        for (int fd : m_ports) close(fd);
    }

    std::string linkPath() const { return m_dir.filePath("kx518").toStdString(); }

    // Opens the port as the program does: by the link path, with no
    // terminal settings of its own.
    int OpenPort() {
        const int fd = open(linkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) m_ports.push_back(fd);
        return fd;
    }
    void ClosePort(int fd) {
        close(fd);
        m_ports.erase(std::find(m_ports.begin(), m_ports.end(), fd));
    }

    QTemporaryDir m_dir;
    PseudoTerminal m_pty{linkPath()};
    std::vector<int> m_ports;
};

TEST_F(SimulatorPseudoTerminal, LinkPointsAtTheTerminal) {
    EXPECT_TRUE(m_pty.isOpen());
    EXPECT_GE(m_pty.masterFd(), 0);
    const QFileInfo link(QString::fromStdString(linkPath()));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget().toStdString(), m_pty.slavePath());
    EXPECT_EQ(m_pty.slavePath().rfind("/dev/pts/", 0), 0u) << m_pty.slavePath();
}

// Bytes a terminal in its default mode would change: CR/LF translation,
// echo, the interrupt, end-of-file, erase and flow-control characters, and
// bytes with the high bit set.
const QByteArray kAwkwardBytes = QByteArray::fromHex("0D0A000304087F11131A1B5CFF80") + "end";

TEST_F(SimulatorPseudoTerminal, BytesFromTheDevicePassUnchanged) {
    const int port = OpenPort();
    ASSERT_GE(port, 0) << std::strerror(errno);
    ASSERT_TRUE(WriteAll(m_pty.masterFd(), kAwkwardBytes));
    EXPECT_EQ(ReadBytes(port, kAwkwardBytes.size()).toHex(), kAwkwardBytes.toHex());
}

TEST_F(SimulatorPseudoTerminal, BytesFromTheProgramPassUnchangedWithoutEcho) {
    const int port = OpenPort();
    ASSERT_GE(port, 0) << std::strerror(errno);
    ASSERT_TRUE(WriteAll(port, kAwkwardBytes));
    EXPECT_EQ(ReadBytes(m_pty.masterFd(), kAwkwardBytes.size()).toHex(), kAwkwardBytes.toHex());

    // An echo would be queued for the port before this marker.
    ASSERT_TRUE(WriteAll(m_pty.masterFd(), "!"));
    EXPECT_EQ(ReadBytes(port, 1), "!");
}

TEST_F(SimulatorPseudoTerminal, OpensAndClosesOfThePortAreReported) {
    // Nobody but the simulator itself has the terminal open yet.
    EXPECT_TRUE(m_pty.TakeOpenCloseChanges().empty());
    EXPECT_FALSE(m_pty.farEndOpen());

    const int first = OpenPort();
    const int second = OpenPort();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(m_pty.TakeOpenCloseChanges(), std::vector<bool>{true});
    EXPECT_TRUE(m_pty.farEndOpen());

    // Open as long as anyone has it open.
    ClosePort(first);
    EXPECT_TRUE(m_pty.TakeOpenCloseChanges().empty());
    EXPECT_TRUE(m_pty.farEndOpen());
    ClosePort(second);
    EXPECT_EQ(m_pty.TakeOpenCloseChanges(), std::vector<bool>{false});
    EXPECT_FALSE(m_pty.farEndOpen());

    // Quick open and close between two looks: both are told, in order.
    ClosePort(OpenPort());
    EXPECT_EQ(m_pty.TakeOpenCloseChanges(), (std::vector<bool>{true, false}));
}

TEST_F(SimulatorPseudoTerminal, OpensOfOtherTerminalsDoNotCount) {
    PseudoTerminal other(m_dir.filePath("other").toStdString());
    ASSERT_TRUE(other.Open()) << other.error();
    const int fd = open(other.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(other.TakeOpenCloseChanges(), std::vector<bool>{true});
    EXPECT_TRUE(m_pty.TakeOpenCloseChanges().empty());
    EXPECT_FALSE(m_pty.farEndOpen());
    close(fd);
}

// A real port loses what it had not read when closed; the held-open
// terminal must not hand it to the next opener.
TEST_F(SimulatorPseudoTerminal, UnreadBytesAreGoneAfterThePortCloses) {
    const int first = OpenPort();
    ASSERT_GE(first, 0);
    m_pty.TakeOpenCloseChanges();
    ASSERT_TRUE(WriteAll(m_pty.masterFd(), "stale"));
    // Left unread, but waiting at the port.
    pollfd pfd{first, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, kTimeoutMs), 1);
    ClosePort(first);
    ASSERT_EQ(m_pty.TakeOpenCloseChanges(), std::vector<bool>{false});

    const int second = OpenPort();
    ASSERT_GE(second, 0);
    ASSERT_TRUE(WriteAll(m_pty.masterFd(), "fresh"));
    EXPECT_EQ(ReadBytes(second, 5), "fresh");
}

TEST_F(SimulatorPseudoTerminal, CloseHangsUpAndRemovesTheLink) {
    const int port = OpenPort();
    ASSERT_GE(port, 0);
    m_pty.Close();
    EXPECT_FALSE(m_pty.isOpen());
    EXPECT_FALSE(QFileInfo(QString::fromStdString(linkPath())).isSymLink());

    pollfd pfd{port, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, kTimeoutMs), 1);
    EXPECT_TRUE(pfd.revents & POLLHUP) << pfd.revents;
}

TEST_F(SimulatorPseudoTerminal, ReopenPublishesTheNewTerminal) {
    m_pty.Close();
    ASSERT_TRUE(m_pty.Open()) << m_pty.error();
    EXPECT_EQ(QFileInfo(QString::fromStdString(linkPath())).symLinkTarget().toStdString(),
              m_pty.slavePath());

    const int port = OpenPort();
    ASSERT_GE(port, 0);
    // Raw again, as the new opener will not set it either.
    ASSERT_TRUE(WriteAll(m_pty.masterFd(), kAwkwardBytes));
    EXPECT_EQ(ReadBytes(port, kAwkwardBytes.size()).toHex(), kAwkwardBytes.toHex());
}

TEST_F(SimulatorPseudoTerminal, CloseLeavesALinkRepointedByOthers) {
    const QString link = QString::fromStdString(linkPath());
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link("/dev/null", link));
    m_pty.Close();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), "/dev/null");
}

TEST(SimulatorPseudoTerminalLink, ReplacesAStaleLinkButNotAFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stale = dir.filePath("stale");
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), stale));
    PseudoTerminal overStale(stale.toStdString());
    ASSERT_TRUE(overStale.Open()) << overStale.error();
    EXPECT_EQ(QFileInfo(stale).symLinkTarget().toStdString(), overStale.slavePath());

    const QString file = dir.filePath("file");
    QFile existing(file);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    PseudoTerminal overFile(file.toStdString());
    EXPECT_FALSE(overFile.Open());
    EXPECT_FALSE(overFile.isOpen());
    EXPECT_NE(overFile.error().find(file.toStdString()), std::string::npos) << overFile.error();
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_FALSE(QFileInfo(file).isSymLink());
}

}  // namespace
