/*
 * Carries quit signals out of signal context into Qt's event loop over a socket pair: OnQuitSignal
 * writes to end 0, and a notifier on end 1 runs the quit action. The pair exists before the
 * handlers are installed, and if it cannot be made the signals keep their earlier handling.
 */
#include "app/QuitSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace kx518 {

namespace {

int g_signalSocket[2] = {-1, -1};

void OnQuitSignal(int) {
    // The handler can interrupt code that is about to check errno, which write() may change.
    const int saved = errno;
    const char byte = 1;
    // Nothing but write() is safe here; a full socket already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(g_signalSocket[0], &byte, 1);
    errno = saved;
}

}  // namespace

void InstallQuitSignals(QObject* owner, std::function<void()> quit) {
    if (g_signalSocket[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSocket) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalSocket[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [quit = std::move(quit)] {
        char bytes[16];
        // Empties the socket, so signals that piled up give one quit(). The non-blocking read ends
        // the loop once nothing is left.
        while (::read(g_signalSocket[1], bytes, sizeof bytes) > 0) {
        }
        quit();
    });
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace kx518
