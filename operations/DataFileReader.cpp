#include "operations/DataFileReader.h"

#include <sys/stat.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kx518 {

namespace {

constexpr int kCtrlZ = 0x1A;

bool IsBlank(int c) {
    return c >= 0 && c <= 0x20;
}

[[noreturn]] void ThrowReadError(int savedErrno) {
    throw std::runtime_error(std::string("cannot read the data file: ") +
                             std::strerror(savedErrno != 0 ? savedErrno : EIO));
}

}  // namespace

DataFileReader::~DataFileReader() {
    Close();
}

bool DataFileReader::Open(const QString& path, QString* error) {
    Close();
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (file == nullptr) {
        if (error != nullptr) *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // fopen accepts a directory on Linux; reading it would fail only later.
    struct stat info {};
    if (::fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        const int reason = S_ISDIR(info.st_mode) ? EISDIR : errno;
        std::fclose(file);
        if (error != nullptr) *error = QString::fromLocal8Bit(std::strerror(reason));
        return false;
    }
    m_file = file;
    m_sawCtrlZ = false;
    return true;
}

void DataFileReader::Close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_sawCtrlZ = false;
}

bool DataFileReader::IsOpen() const {
    return m_file != nullptr;
}

bool DataFileReader::AtEnd() {
    if (m_file == nullptr || m_sawCtrlZ) return true;
    errno = 0;
    const int c = std::getc(m_file);
    if (c == EOF) {
        if (std::ferror(m_file)) ThrowReadError(errno);
        return true;
    }
    if (c == kCtrlZ) {
        m_sawCtrlZ = true;
        return true;
    }
    std::ungetc(c, m_file);
    return false;
}

QByteArray DataFileReader::ReadRecord(bool* tooLong) {
    if (tooLong != nullptr) *tooLong = false;
    QByteArray record;
    if (m_file == nullptr || m_sawCtrlZ) return record;

    bool cut = false;
    bool leading = true;  // blanks before the first visible byte are never kept
    errno = 0;
    for (;;) {
        const int c = std::getc(m_file);
        if (c == EOF) {
            if (std::ferror(m_file)) ThrowReadError(errno);
            break;
        }
        if (c == '\n') break;
        if (c == kCtrlZ) {
            m_sawCtrlZ = true;
            break;
        }
        if (leading && IsBlank(c)) continue;
        leading = false;
        if (record.size() < kMaxRecordBytes) {
            record.append(static_cast<char>(c));
        } else if (!IsBlank(c)) {
            // Only visible bytes past the limit count: trailing blanks (and
            // the CR before LF) are trimmed away anyway.
            cut = true;
        }
    }

    qsizetype end = record.size();
    while (end > 0 && IsBlank(static_cast<unsigned char>(record[end - 1]))) --end;
    record.truncate(end);
    if (tooLong != nullptr) *tooLong = cut;
    return record;
}

}  // namespace kx518
