#include "operations/DataFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "device/Failure.h"

namespace kx518 {

namespace {

constexpr char kCtrlZ = 0x1A;
// The bytes that stop a line, in the order of DataFileReader::m_stops.
constexpr char kStopBytes[3] = {'\n', '\r', kCtrlZ};
constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
// The UTF-8 byte order mark some editors put before the first line.
constexpr char kUtf8Mark[3] = {'\xEF', '\xBB', '\xBF'};

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// Why a path that is not a plain file cannot serve as a data file.
QString NotRegularReason(const struct stat& info) {
    return S_ISDIR(info.st_mode) ? SystemReason(EISDIR) : QStringLiteral("not a regular file");
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Failure ReadFailure(const QString& path, int savedErrno) {
    return SystemFailure(QStringLiteral("read"), path, savedErrno != 0 ? savedErrno : EIO);
}

}  // namespace

DataFileReader::DataFileReader(int blockBytes)
    : m_buffer(static_cast<std::size_t>(std::max(blockBytes, 1))) {}

DataFileReader::~DataFileReader() {
    Close();
}

Outcome DataFileReader::Open(const QString& path, int firstLine) {
    Close();
    auto refuse = [&path](const QString& reason) {
        return Failure{QStringLiteral("open"), path, reason};
    };
    const QByteArray name = QFile::encodeName(path);
    // Looked at before opening: opening a FIFO waits for a writer, and opening
    // a device (the card reader's own serial port, say) can act on it.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) return refuse(SystemReason(errno));
    if (!S_ISREG(info.st_mode)) return refuse(NotRegularReason(info));

    // Without waiting even if the path was swapped for a FIFO since.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return refuse(SystemReason(errno));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const QString reason = S_ISREG(info.st_mode) ? SystemReason(errno) : NotRegularReason(info);
        ::close(fd);
        return refuse(reason);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    m_fd = fd;
    m_path = path;
    m_opened = info;
    m_firstLine = std::max(firstLine, 1);
    SkipMark();
    return {};
}

void DataFileReader::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_opened = {};
    m_pos = m_len = 0;
    std::fill(std::begin(m_stops), std::end(m_stops), kUnknown);
    m_done = false;
    m_failure.reset();
    m_utf8 = false;
    m_firstLine = 1;
    m_lineEnds = 0;
    m_afterCr = false;
    m_line.clear();
    m_lineNumber = 0;
    m_hasNext = false;
    m_next.clear();
    m_nextTooLong = false;
    m_nextLine = 0;
    m_recordLine = 0;
}

bool DataFileReader::IsOpen() const {
    return m_fd >= 0;
}

QString DataFileReader::Path() const {
    return m_path;
}

bool DataFileReader::AtEnd() {
    if (m_fd < 0) return true;
    if (m_failure) throw FailureError(*m_failure);
    FetchRecord();
    return !m_hasNext;
}

QByteArray DataFileReader::ReadRecord(bool* tooLong) {
    if (tooLong != nullptr) *tooLong = false;
    if (AtEnd()) return QByteArray();
    m_hasNext = false;
    if (tooLong != nullptr) *tooLong = m_nextTooLong;
    m_recordLine = m_nextLine;
    return std::exchange(m_next, QByteArray());
}

int DataFileReader::RecordLine() const {
    return static_cast<int>(std::min<std::int64_t>(m_recordLine, INT_MAX));
}

bool DataFileReader::Utf8() const {
    return m_utf8;
}

Outcome DataFileReader::Unchanged() const {
    auto changed = [this](const QString& why) {
        return Failure{QStringLiteral("use"), m_path, why};
    };
    if (m_fd < 0) return changed(QStringLiteral("no file is open"));
    struct stat now {};
    if (::stat(QFile::encodeName(m_path).constData(), &now) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return changed(QStringLiteral("the file is gone"));
        return changed(QStringLiteral("cannot check the file: ") + SystemReason(errno));
    }
    if (now.st_dev != m_opened.st_dev || now.st_ino != m_opened.st_ino) {
        return changed(QStringLiteral("the file was replaced"));
    }
    if (now.st_size < m_opened.st_size) return changed(QStringLiteral("the file shrank"));
    // The change time also moves when a rewrite puts the old modification
    // time back, as copying tools that keep times do.
    if (now.st_size != m_opened.st_size || !SameTime(now.st_mtim, m_opened.st_mtim) ||
        !SameTime(now.st_ctim, m_opened.st_ctim)) {
        return changed(QStringLiteral("the file was modified"));
    }
    return {};
}

// Reads the next block. False at the end of the file.
bool DataFileReader::FillBuffer() {
    ssize_t n = 0;
    do {
        n = ::read(m_fd, m_buffer.data(), m_buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail(errno);
    m_pos = 0;
    m_len = static_cast<std::size_t>(n);
    std::fill(std::begin(m_stops), std::end(m_stops), kUnknown);
    return n > 0;
}

// Where the first LF, CR or Ctrl+Z at or after from stands; m_len if none.
// Each stop byte's place is remembered until the reader passes it, so a
// block of many short lines is not searched again for every line.
std::size_t DataFileReader::FindStop(std::size_t from) {
    std::size_t first = m_len;
    for (int i = 0; i < 3; ++i) {
        if (m_stops[i] == kUnknown || m_stops[i] < from) {
            const void* hit = std::memchr(m_buffer.data() + from, kStopBytes[i], m_len - from);
            m_stops[i] =
                hit != nullptr
                    ? static_cast<std::size_t>(static_cast<const char*>(hit) - m_buffer.data())
                    : m_len;
        }
        first = std::min(first, m_stops[i]);
    }
    return first;
}

// Moves past the blanks before a record's first visible byte, and with them
// past any blank lines (their line ends are blanks too): those are no cards,
// but their line ends are counted. Stops at Ctrl+Z. False at the end of the
// file.
bool DataFileReader::SkipBlanks() {
    for (;;) {
        if (m_pos == m_len && !FillBuffer()) return false;
        for (; m_pos < m_len; ++m_pos) {
            const char c = m_buffer[m_pos];
            if (!IsBlank(c) || c == kCtrlZ) return true;
            // Tracked byte by byte, so a CR LF pair split between two blocks
            // is still one line end.
            if (c == '\r' || (c == '\n' && !m_afterCr)) ++m_lineEnds;
            m_afterCr = c == '\r';
        }
    }
}

// Adds a piece of the current line: at most kMaxRecordBytes are kept, and a
// visible byte beyond them marks the cut.
void DataFileReader::TakeBytes(const char* begin, const char* end) {
    if (m_cut) return;
    const auto room = static_cast<std::ptrdiff_t>(kMaxRecordBytes - m_line.size());
    const std::ptrdiff_t kept = std::min(room, end - begin);
    m_line.append(begin, kept);
    begin += kept;
    // Blanks past the limit would be trimmed away anyway: no cut for them.
    if (std::find_if(begin, end, [](char c) { return !IsBlank(c); }) != end) m_cut = true;
}

// Reads one line, from its first visible byte, into m_line and consumes its
// end. The LF of a CR LF pair is left for SkipBlanks, so a pair split between
// two blocks is still one line end. A line before the first line asked for
// is passed over without keeping its bytes, so m_line stays empty.
void DataFileReader::ReadLine() {
    m_line.clear();
    m_cut = false;
    if (!SkipBlanks()) {
        m_done = true;
        return;
    }
    m_lineNumber = m_lineEnds + 1;
    const bool keep = m_lineNumber >= m_firstLine;
    for (;;) {
        if (m_pos == m_len && !FillBuffer()) {
            m_done = true;
            return;
        }
        const std::size_t stop = FindStop(m_pos);
        if (keep) TakeBytes(m_buffer.data() + m_pos, m_buffer.data() + stop);
        m_pos = stop;
        if (stop == m_len) continue;
        const char end = m_buffer[m_pos++];
        if (end == kCtrlZ) {
            m_done = true;
            return;
        }
        // The line started on a visible byte, so this LF follows no CR.
        ++m_lineEnds;
        m_afterCr = end == '\r';
        return;
    }
}

// Reads lines until one leaves a record, or the data ends.
void DataFileReader::FetchRecord() {
    while (!m_hasNext && !m_done) {
        ReadLine();
        qsizetype end = m_line.size();
        while (end > 0 && IsBlank(m_line[end - 1])) --end;
        if (end == 0) continue;
        m_line.truncate(end);
        m_next = m_line;
        m_nextTooLong = m_cut;
        m_nextLine = m_lineNumber;
        m_hasNext = true;
    }
}

// Looks at the file's first bytes for a byte order mark and moves past one.
// They are read apart from the blocks, so a mark is told from bytes that only
// begin like one whatever the block size. A read error is kept for AtEnd to
// throw, where the caller expects read errors.
void DataFileReader::SkipMark() {
    char head[sizeof kUtf8Mark];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::pread(m_fd, head + got, sizeof head - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            m_failure = ReadFailure(m_path, errno);
            return;
        }
        if (n == 0) return;
        got += static_cast<std::size_t>(n);
    }
    if (std::memcmp(head, kUtf8Mark, sizeof head) != 0) return;
    if (::lseek(m_fd, sizeof head, SEEK_SET) != static_cast<off_t>(sizeof head)) {
        m_failure = ReadFailure(m_path, errno);
        return;
    }
    m_utf8 = true;
}

void DataFileReader::Fail(int savedErrno) {
    m_failure = ReadFailure(m_path, savedErrno);
    throw FailureError(*m_failure);
}

}  // namespace kx518
