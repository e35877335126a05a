// kx518sim: a stand-in for the KX-518 card reader/writer on a pseudo-terminal,
// driven by control lines on stdin; --help lists them.

#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <random>

#include "Simulator.h"

namespace {

// Raw string, so line breaks and quotes reach the help output as typed. The literal ends at the
// first closing parenthesis directly followed by a double quote, so that pair must not appear
// inside the text.
constexpr char kDescription[] = R"(Simulated KX-518 card reader/writer on a pty.

Control lines (stdin):
  swipe                  read: generated card; write: the card is written
  swipe T1HEX T2HEX      read swipe with these tracks ("-" = empty)
  fail                   a swipe the head cannot read or write
  send HEX               raw bytes to the program
  split on [MS] | off    replies byte by byte, MS (5) apart
  garbage on | off       bytes 55 00 55 before every reply
  silence on | off       swipes get no reply
  fail-every K           every K-th write swipe fails (0 = never)
  auto MS | off          swipe MS after each read/write command
  idle-status on | off   answer status with 1B 6F when nothing is armed
  hangup | restore       the device vanishes / comes back on a new pty
  journal-count          how many cards were written
  quit

Line (options): without --baud the pty carries every byte at once. With
--baud the program's commands reach the device and its replies reach the
program one byte per 10 bits at that rate; --usb-latency adds a USB serial
adapter at the program's end that hands replies over in bursts, each when its
latency timer runs out after the first byte.

Events (stdout): READY <pty>, RX <hex>, CMD reset|status|read <mode>|
write <t1hex|-> <t2hex|-> followed by @<ms>, when the device took the command
(milliseconds of the monotonic clock, CLOCK_MONOTONIC), UNKNOWN <hex>, TX <hex>, GARBAGE <hex>,
WROTE <n> <t1hex|-> <t2hex|->, NOSWIPE, SILENT, JOURNAL <n>, HUNGUP,
OK <line>, ERR <why>: <line>)";

// Read end at index 0, write end at index 1. It is global because a signal handler is passed
// nothing but the signal number.
int g_stopPipe[2] = {-1, -1};

// Only async-signal-safe calls are allowed here, which is why the handler does no more than write
// one byte; the stop itself is left to whoever reads the other end.
void OnStopSignal(int) {
    const char byte = 1;
    // Nothing to do if the pipe is full: a stop is already pending.
    [[maybe_unused]] const ssize_t ignored = write(g_stopPipe[1], &byte, 1);
}

// The pipe is made before the handlers are installed, so OnStopSignal cannot run with a descriptor
// of -1. On false, errno still holds the pipe2 error, which main prints with perror.
bool InstallStopSignals() {
    // O_NONBLOCK makes a write to a full pipe fail at once instead of hanging inside the handler.
    if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Zeroed sa_flags means no SA_RESTART, so a blocking call interrupted by one of these signals
    // can return with EINTR.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A reader that went away must end us through stdin EOF, not SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    // The parser expects the program name as the first entry, so the loop starts at 0.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    const QCommandLineOption link("link", "Symlink to create, pointing at the pty.", "PATH");
    const QCommandLineOption journal("journal", "File listing each card written.", "FILE");
    const QCommandLineOption autoSwipe("auto-swipe", "Swipe MS after each arming.", "MS");
    const QCommandLineOption seed("seed", "Seed for generated card data.", "N");
    const QCommandLineOption baud("baud", "Pace the line at this rate (8N1), e.g. 9600.", "N");
    const QCommandLineOption usbLatency(
        "usb-latency", "Replies in USB adapter bursts, MS after their first byte (needs --baud).",
        "MS");
    parser.addOptions({link, journal, autoSwipe, seed, baud, usbLatency});
    const QCommandLineOption help = parser.addHelpOption();
    // Unlike process(), parse() neither exits nor prints, so help, error texts and exit codes are
    // handled below.
    const bool parsed = parser.parse(arguments);
    // Tested before the --link check so that --help works alone.
    if (parsed && parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace("<executable_name>", "kx518sim")), stdout);
        return 0;
    }
    // Exit code 2 marks bad usage; 1 is for failures while setting up.
    if (!parsed || !parser.isSet(link)) {
        std::fprintf(stderr,
                     "kx518sim: %s\nusage: kx518sim --link PATH [--journal FILE] "
                     "[--auto-swipe MS] [--seed N] [--baud N [--usb-latency MS]]\n",
                     parsed ? "--link is required" : qPrintable(parser.errorText()));
        return 2;
    }

    kx518sim::Options options;
    options.linkPath = parser.value(link);
    options.journalPath = parser.value(journal);
    // Both flags start true, so an option that was not given counts as valid.
    bool autoSwipeValid = true;
    bool seedValid = true;
    if (parser.isSet(autoSwipe)) {
        options.autoSwipeMs = parser.value(autoSwipe).toInt(&autoSwipeValid);
        // toInt accepts "-5", hence the extra range test; "abc" already clears the flag.
        autoSwipeValid = autoSwipeValid && options.autoSwipeMs >= 0;
    }
    // toUInt rejects negative text itself. Without --seed, each run draws a new one.
    options.seed =
        parser.isSet(seed) ? parser.value(seed).toUInt(&seedValid) : std::random_device{}();
    if (!autoSwipeValid || !seedValid) {
        std::fprintf(stderr, "kx518sim: --auto-swipe and --seed take non-negative numbers\n");
        return 2;
    }
    bool lineValid = true;
    if (parser.isSet(baud)) {
        options.baud = parser.value(baud).toInt(&lineValid);
        lineValid = lineValid && options.baud > 0;
    }
    // Skipped once --baud has failed. Zero is a valid latency but not a valid rate: 9600 with 0
    // passes. Without --baud, rejection relies on the default of options.baud not being positive.
    if (lineValid && parser.isSet(usbLatency)) {
        options.usbLatencyMs = parser.value(usbLatency).toInt(&lineValid);
        lineValid = lineValid && options.usbLatencyMs >= 0 && options.baud > 0;
    }
    if (!lineValid) {
        std::fprintf(stderr,
                     "kx518sim: --baud takes a positive rate; --usb-latency a non-negative "
                     "number of milliseconds, with --baud\n");
        return 2;
    }

    // Done before the simulator starts, so a stop signal arriving during Start leaves its byte
    // waiting in the pipe for Run.
    if (!InstallStopSignals()) {
        std::perror("kx518sim: pipe");
        return 1;
    }
    kx518sim::Simulator simulator(options);
    if (!simulator.Start()) return 1;
    // Run gets the read end of the stop pipe, and its result becomes the exit code.
    return simulator.Run(g_stopPipe[0]);
}
