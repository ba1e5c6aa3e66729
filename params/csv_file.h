#pragma once
// A line-counting CSV writer shared by the parameter files and the stored-data
// and RAS downloads. A file that never got a line after its header (or only
// one) carries nothing worth keeping, so Close removes it.
//
// Lines are written as 8-bit text with CR LF line ends on every platform:
// the files are exchanged with Windows tools that expect exactly that, so the
// writer turns each "\n" it is given into "\r\n" itself. Callers supply the
// line end ("\n") as part of the text.
//
// One object belongs to one thread at a time; separate objects may be used
// from separate threads. Open reports a failure with a message box, which the
// handler of app/message_box.h must be able to show from the calling thread.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>

// The failure box of a file that could not be written completely: the
// system's code, the file and the system's text for the reason.
QString WriteFailureText(const QString &path, int err);
void ShowWriteFailure(const QString &path, int err);

class CCSVFile {
public:
    CCSVFile() = default;
    virtual ~CCSVFile();
    CCSVFile(const CCSVFile &) = delete;
    CCSVFile &operator=(const CCSVFile &) = delete;

    // Creates (or truncates) `path` and writes `header` as its first line.
    // A file still open is closed first, without the deletion rule. On failure
    // shows "Operation Failed. [ErrorCode=%d]" (error icon) with the system
    // error code and returns false.
    bool Open(const QString &path, const QByteArray &header);
    bool Open(const QString &path, const QString &header) { return Open(path, header.toLocal8Bit()); }
    bool Open(const QString &path, const char *header) { return Open(path, QByteArray(header)); }

    // Writes one counted line, only while a file is open (line count above 0).
    // False once any write to this file has failed.
    bool WriteLine(const QByteArray &text);
    bool WriteLine(const QString &text) { return WriteLine(text.toLocal8Bit()); }
    bool WriteLine(const char *text) { return WriteLine(QByteArray(text)); }

    // Writes `lines` counted lines handed over as one block of text (each
    // ending in "\n"), only while a file is open: the stored-data writer
    // threads pass a whole drain at once instead of one call per record.
    bool WriteLines(const char *text, size_t length, uint32_t lines);

    // Flushes and closes the file; removes it when it holds two lines or
    // fewer. False when any write, the flush or the close failed: the file
    // on disk is then not what was written to it.
    bool Close();

    // The first failure of a write, the flush or the close (errno; 0 = none),
    // and the system's text for it.
    int ErrorCode() const { return m_nError; }
    QString ErrorText() const;

    bool IsOpen() const { return m_pFile != nullptr; }
    uint32_t LineCount() const { return m_nLineCount; }
    const QString &FileName() const { return m_strFileName; }

private:
    void CloseStream();
    void WriteText(const QByteArray &text);

    void NoteError(int err);

    QString m_strFileName;
    std::FILE *m_pFile = nullptr;
    int m_nError = 0;
    uint32_t m_nLineCount = 0;
};
