#include "params/csv_file.h"

#include "app/message_box.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <string>

QString WriteFailureText(const QString &path, int err)
{
    return QStringLiteral("Operation Failed. [ErrorCode=%1]\n%2\n%3")
        .arg(err)
        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(err)));
}

void ShowWriteFailure(const QString &path, int err)
{
    MessageBoxText(WriteFailureText(path, err), wd::MB_OK | wd::MB_ICONSTOP);
}

namespace {

// `text` with every LF written as CR LF, appended to `out` a line at a time.
void AppendCrLf(const char *text, size_t length, std::string &out)
{
    out.reserve(out.size() + length + length / 32 + 8);
    const char *p = text;
    const char *end = text + length;
    while (p < end) {
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            out.append(p, size_t(end - p));
            break;
        }
        out.append(p, size_t(lf - p));
        out.append("\r\n", 2);
        p = lf + 1;
    }
}

} // namespace

CCSVFile::~CCSVFile() { Close(); }

void CCSVFile::NoteError(int err)
{
    if (m_nError == 0)
        m_nError = err ? err : EIO;
}

QString CCSVFile::ErrorText() const { return m_nError ? QString::fromLocal8Bit(std::strerror(m_nError)) : QString(); }

void CCSVFile::CloseStream()
{
    if (m_pFile) {
        // A full disk or a size limit often shows only when the buffered
        // bytes leave the stream, so the flush and the close count as writes.
        errno = 0;
        if (std::fflush(m_pFile) != 0)
            NoteError(errno);
        errno = 0;
        if (std::fclose(m_pFile) != 0)
            NoteError(errno);
        m_pFile = nullptr;
    }
}

bool CCSVFile::Open(const QString &path, const QByteArray &header)
{
    // Reopening abandons the previous file as it is: its content was chosen
    // by the caller, the deletion rule is only for files closed normally.
    CloseStream();
    m_nLineCount = 0;
    m_nError = 0;
    m_strFileName.clear();

    // Binary mode: the CR LF translation is done in WriteText so that the
    // files look the same on every platform.
    errno = 0;
    m_pFile = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!m_pFile) {
        const int err = errno;
        MessageBoxText(QStringLiteral("Operation Failed. [ErrorCode=%1]").arg(err), wd::MB_OK | wd::MB_ICONSTOP);
        return false;
    }
    std::fseek(m_pFile, 0, SEEK_END);
    WriteText(header);
    m_nLineCount = 1;
    m_strFileName = path;
    return true;
}

void CCSVFile::WriteText(const QByteArray &text)
{
    if (!m_pFile)
        return;
    std::string out;
    AppendCrLf(text.constData(), static_cast<size_t>(text.size()), out);
    errno = 0;
    if (std::fwrite(out.data(), 1, out.size(), m_pFile) != out.size())
        NoteError(errno);
}

bool CCSVFile::WriteLine(const QByteArray &text)
{
    if (m_nLineCount == 0)
        return false;
    WriteText(text);
    ++m_nLineCount;
    return m_nError == 0;
}

bool CCSVFile::WriteLines(const char *text, size_t length, uint32_t lines)
{
    if (m_nLineCount == 0 || !m_pFile || !text)
        return false;
    std::string out;
    out.reserve(length + lines + 8);
    AppendCrLf(text, length, out);
    errno = 0;
    if (std::fwrite(out.data(), 1, out.size(), m_pFile) != out.size())
        NoteError(errno);
    m_nLineCount += lines;
    return m_nError == 0;
}

bool CCSVFile::Close()
{
    const bool wasOpen = m_pFile != nullptr;
    CloseStream();
    if (m_nLineCount <= 2 && !m_strFileName.isEmpty())
        QFile::remove(m_strFileName);
    m_nLineCount = 0;
    m_strFileName.clear();
    return !wasOpen || m_nError == 0;
}
