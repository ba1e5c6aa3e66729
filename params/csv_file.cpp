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
    QByteArray out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    errno = 0;
    if (std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), m_pFile) != static_cast<size_t>(out.size()))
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
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n')
            out.push_back('\r');
        out.push_back(text[i]);
    }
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
