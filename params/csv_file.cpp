#include "params/csv_file.h"

#include "app/message_box.h"

#include <QFile>
#include <cerrno>
#include <string>

CCSVFile::~CCSVFile() { Close(); }

void CCSVFile::CloseStream()
{
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

bool CCSVFile::Open(const QString &path, const QByteArray &header)
{
    // Reopening abandons the previous file as it is: its content was chosen
    // by the caller, the deletion rule is only for files closed normally.
    CloseStream();
    m_nLineCount = 0;
    m_strFileName.clear();

    // Binary mode: the CR LF translation is done in WriteText so that the
    // files look the same on every platform.
    errno = 0;
    m_pFile = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!m_pFile) {
        const int err = errno;
        MessageBoxText(QStringLiteral("Operation Failed. [ErrorCode=%1]").arg(err),
                       wd::MB_OK | wd::MB_ICONSTOP);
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
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), m_pFile);
}

void CCSVFile::WriteLine(const QByteArray &text)
{
    if (m_nLineCount == 0)
        return;
    WriteText(text);
    ++m_nLineCount;
}

void CCSVFile::WriteLines(const char *text, size_t length, uint32_t lines)
{
    if (m_nLineCount == 0 || !m_pFile || !text)
        return;
    std::string out;
    out.reserve(length + lines + 8);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n')
            out.push_back('\r');
        out.push_back(text[i]);
    }
    std::fwrite(out.data(), 1, out.size(), m_pFile);
    m_nLineCount += lines;
}

void CCSVFile::Close()
{
    CloseStream();
    if (m_nLineCount <= 2 && !m_strFileName.isEmpty())
        QFile::remove(m_strFileName);
    m_nLineCount = 0;
    m_strFileName.clear();
}
