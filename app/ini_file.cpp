/*
 * Keeps an ini file as a list of raw lines and parses a line afresh whenever it is looked at, so
 * that a rewrite can carry over comments and unknown lines. Read fills the list and notes the
 * encoding, line end and final line break; FindKey is the one search that the getters and
 * WriteString share. A write runs Read, FindKey, one change to the list, then Save, which uses
 * what Read noted. The getters work on the lines in memory and see later edits on disk only after
 * a WriteString has read the file again.
 */
#include "app/ini_file.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <limits>

namespace wd {

namespace {

// One line's meaning. Comments, blank lines and lines without a usable key all stay Other, so
// lookups pass over them.
struct ParsedLine {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;  // section or key name
    QString value; // key value, trimmed and unquoted
};

ParsedLine ParseLine(const QString &line)
{
    ParsedLine p;
    const QString t = line.trimmed();
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        p.kind = ParsedLine::Section;
        // A header without its closing bracket still counts: "[Main" names the section "Main".
        // Text after the bracket is ignored.
        p.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        return p;
    }
    if (t.startsWith(u';'))
        return p;
    const qsizetype eq = t.indexOf(u'=');
    // No '=' gives -1 and an empty name gives 0, since the line is already trimmed; neither is a
    // key.
    if (eq <= 0)
        return p;
    p.kind = ParsedLine::Key;
    p.name = t.left(eq).trimmed();
    QString v = t.mid(eq + 1).trimmed();
    // The size test keeps a lone quote from matching itself as both ends. Only one pair goes:
    // ""a"" becomes "a" with its inner quotes left.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    p.value = v;
    return p;
}

bool SameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

CIniFile::CIniFile(QString path) : m_strPath(std::move(path)) { Read(); }

// Starts by resetting every field, because WriteString calls this on an object already in use. The
// defaults set here also decide the form of a newly created file: UTF-8 without a mark, CRLF line
// ends.
void CIniFile::Read()
{
    m_lines.clear();
    m_bExists = false;
    m_encoding = Encoding::Utf8;
    m_strEol = QStringLiteral("\r\n");
    m_bEndsWithEol = true;

    QFile f(m_strPath);
    if (m_strPath.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    m_bExists = true;
    QByteArray bytes = f.readAll();

    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        m_encoding = Encoding::Utf16LE;
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        m_encoding = Encoding::Utf16BE;
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_encoding = Encoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        text = QString::fromUtf8(bytes);
    }

    // A single CRLF anywhere selects CRLF for the whole file, since Save joins all lines with one
    // line end. Text without any line break keeps the CRLF default.
    if (text.contains(QLatin1String("\r\n")))
        m_strEol = QStringLiteral("\r\n");
    else if (text.contains(u'\n'))
        m_strEol = QStringLiteral("\n");
    if (text.isEmpty())
        return;
    m_bEndsWithEol = text.endsWith(u'\n');
    m_lines = text.split(u'\n');
    // Splitting "a\nb\n" yields "a", "b" and an empty piece. That piece is not a line; kept, it
    // would add a blank line on rewriting.
    if (m_bEndsWithEol)
        m_lines.removeLast();
    for (QString &l : m_lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
}

// Scans from the top until the key is found or the matching section ends. When the key is found,
// sectionEnd stays -1 even though the section exists, so callers must test the returned index
// first.
int CIniFile::FindKey(const QString &section, const QString &key, int *sectionEnd) const
{
    if (sectionEnd)
        *sectionEnd = -1;
    bool inSection = false;
    bool seenSection = false;
    int lastContent = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const ParsedLine p = ParseLine(m_lines[i]);
        if (p.kind == ParsedLine::Section) {
            if (inSection)
                break; // only the first section of that name counts
            inSection = SameName(p.name, section) && !seenSection;
            if (inSection) {
                seenSection = true;
                lastContent = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        // Blank lines do not move the end, so a new key lands before the gap that separates two
        // sections. With "[A]", "x=1", "", "[B]", a missing key of A gets index 2, right after
        // "x=1".
        if (!m_lines[i].trimmed().isEmpty())
            lastContent = i;
        if (p.kind == ParsedLine::Key && SameName(p.name, key))
            return i;
    }
    if (sectionEnd && seenSection)
        *sectionEnd = lastContent + 1;
    return -1;
}

bool CIniFile::Contains(const QString &section, const QString &key) const { return FindKey(section, key) >= 0; }

QString CIniFile::GetString(const QString &section, const QString &key, const QString &def) const
{
    const int i = FindKey(section, key);
    const QString v = i >= 0 ? ParseLine(m_lines[i]).value : def;
    // The length limit applies to the caller's default as well as to a stored value.
    return v.left(kMaxStringChars);
}

int32_t CIniFile::GetInt(const QString &section, const QString &key, int32_t def) const
{
    const int i = FindKey(section, key);
    if (i < 0)
        return def;
    return IntFromText(ParseLine(m_lines[i]).value);
}

float CIniFile::GetFloat(const QString &section, const QString &key, const QString &def) const
{
    // The default goes through the same conversion as a stored value, and both are first cut to
    // the string limit.
    return FloatFromText(GetString(section, key, def));
}

// No sign is accepted, so "-5" gives 0, while "12ab" gives 12.
int32_t CIniFile::IntFromText(const QString &text)
{
    int64_t v = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        v = v * 10 + (c.unicode() - u'0');
        // Checked after each digit, so v is at most INT32_MAX before the next multiplication and
        // the 64-bit sum cannot overflow, however long the digit run.
        if (v > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(v);
}

float CIniFile::FloatFromText(const QString &text)
{
    // The longest prefix of the form [blanks][sign]digits[.digits][e[sign]digits],
    // converted independently of the user's locale.
    const QString t = text.trimmed();
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype start = i;
        // isDigit also accepts digits of other scripts; the range test limits the run to ASCII.
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128)
            ++i;
        return i - start;
    };
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype n = digits();
    if (i < t.size() && t[i] == u'.') {
        ++i;
        n += digits();
    }
    // Digits on either side of the point suffice: ".5" passes, while "." or "+" alone gives 0.
    if (n == 0)
        return 0.0f;
    // The exponent is included only if it has digits. For "1.5e+" the end stays at 3 and "1.5" is
    // converted; for "2e3x" it moves to 3 and the result is 2000.
    qsizetype end = i;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        if (digits() > 0)
            end = i;
    }
    bool ok = false;
    const double d = QLocale::c().toDouble(t.left(end), &ok);
    return ok ? static_cast<float>(d) : 0.0f;
}

bool CIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    Read();
    // A value must stay on its line, whatever it holds.
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');

    int sectionEnd = -1;
    const int i = FindKey(section, key, &sectionEnd);
    if (i >= 0) {
        // Keep the key as the file spells it, and everything before it.
        const qsizetype eq = m_lines[i].indexOf(u'=');
        // Everything after the first '=' is replaced, blanks included: "Key = 5" set to 7 becomes
        // "Key =7". This is the same '=' at which ParseLine split the line.
        m_lines[i] = m_lines[i].left(eq + 1) + v;
    } else if (sectionEnd >= 0) {
        m_lines.insert(sectionEnd, key + u'=' + v);
    } else {
        m_lines.append(u'[' + section + u']');
        m_lines.append(key + u'=' + v);
        // The added lines form the new end of the file, so they are closed with a line break even
        // if the old last line had none.
        m_bEndsWithEol = true;
    }
    return Save();
}

bool CIniFile::Save() const
{
    QString text = m_lines.join(m_strEol);
    // A final line break is written only if the file had one or a section was added, and an empty
    // list gives no text at all.
    if (m_bEndsWithEol && !m_lines.isEmpty())
        text += m_strEol;

    QByteArray bytes;
    switch (m_encoding) {
    case Encoding::Utf8: bytes = text.toUtf8(); break;
    case Encoding::Utf8Bom: bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8(); break;
    case Encoding::Utf16LE:
        bytes = QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
        break;
    case Encoding::Utf16BE:
        bytes = QByteArray("\xFE\xFF") + QStringEncoder(QStringEncoder::Utf16BE).encode(text);
        break;
    }

    // Written through a temporary file so that a crash never leaves half a
    // configuration behind; a folder that allows no new files gets a direct write.
    // The commit flushes and closes: a full disk shows there at the latest.
    QSaveFile f(m_strPath);
    f.setDirectWriteFallback(true);
    m_strError.clear();
    if (!f.open(QIODevice::WriteOnly)) {
        m_strError = f.errorString();
        return false;
    }
    if (f.write(bytes) != bytes.size()) {
        m_strError = f.errorString();
        // Drops the partial output, so that a later commit cannot put it in place of the existing
        // file.
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        m_strError = f.errorString();
        return false;
    }
    return true;
}

} // namespace wd
