#pragma once
// Reader and writer for the configuration file, with the classic
// private-profile rules that existing WrenDesk.ini files were written for:
//  - section and key names compare case-insensitively; the first occurrence wins;
//  - values are trimmed of surrounding blanks, and one pair of matching
//    surrounding quotes is removed;
//  - a string value keeps at most 259 characters (the 260-character buffer
//    of the format, terminator included);
//  - an integer is the run of decimal digits the value starts with (no digit
//    first: 0); a missing key gives the caller's default;
//  - writing a key replaces its line in place (or adds it to its section, or
//    adds the section at the end) and leaves every other line untouched.
// Files are UTF-8 (with or without a byte-order mark) or UTF-16 with a mark;
// a rewrite keeps the encoding and the line ends the file already uses.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace wd {

class CIniFile {
public:
    static constexpr int kMaxStringChars = 259;

    // Reads the file now; a missing or unreadable file reads as empty.
    explicit CIniFile(QString path);

    const QString &Path() const { return m_strPath; }
    bool Exists() const { return m_bExists; }

    // True when the key is present in the section (even with an empty value).
    bool Contains(const QString &section, const QString &key) const;
    QString GetString(const QString &section, const QString &key, const QString &def) const;
    int32_t GetInt(const QString &section, const QString &key, int32_t def) const;
    // The value (or `def` when missing) read as text, then converted like the
    // C library's atof; text that is not a number gives 0.0.
    float GetFloat(const QString &section, const QString &key, const QString &def) const;

    // Re-reads the file from disk (so that edits made since are kept), sets
    // the key and writes the file back. Creates the file when it is missing.
    // Returns false when the file cannot be written (LastError() says why).
    bool WriteString(const QString &section, const QString &key, const QString &value);
    QString LastError() const { return m_strError; }

    // The integer rule on its own: leading decimal digits, saturated at
    // INT32_MAX; anything else 0.
    static int32_t IntFromText(const QString &text);
    // The float rule on its own (C-locale decimal conversion of the leading number).
    static float FloatFromText(const QString &text);

private:
    enum class Encoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

    void Read();
    // Index of the key's line, or -1; `sectionEnd` gets the index after the
    // last line that belongs to the section (-1 when the section is absent).
    int FindKey(const QString &section, const QString &key, int *sectionEnd = nullptr) const;
    bool Save() const;

    QString m_strPath;
    bool m_bExists = false;
    Encoding m_encoding = Encoding::Utf8;
    QString m_strEol = QStringLiteral("\r\n");
    bool m_bEndsWithEol = true;
    QStringList m_lines;
    mutable QString m_strError;
};

} // namespace wd
