/*
 * Picks the program's language and keeps the matching Qt translators installed.
 * LanguageFromArguments starts from the system locale and lets the command line override it;
 * InstallTranslations then swaps the translators and records the choice that CurrentLanguage
 * reports. The translators are held in file-level pointers, because the application object uses
 * them without owning them.
 */
#include "app/language.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace wd {
namespace {
Language g_current = Language::Japanese;
std::unique_ptr<QTranslator> g_program;
std::unique_ptr<QTranslator> g_qt;

// Matches the exact lower-case codes only, and leaves *out untouched when it returns false.
bool ParseCode(const QString &code, Language *out)
{
    if (code == QLatin1String("ja")) {
        *out = Language::Japanese;
        return true;
    }
    if (code == QLatin1String("en")) {
        *out = Language::English;
        return true;
    }
    return false;
}
} // namespace

QString LanguageCode(Language lang) { return lang == Language::English ? QStringLiteral("en") : QStringLiteral("ja"); }

Language SystemLanguage()
{
    const QLocale system = QLocale::system();
    const QString first = system.uiLanguages().value(0);
    // The prefix test also accepts regional forms such as "ja-JP". An empty language list or the C
    // locale means no preference was set, which counts as Japanese.
    if (first.isEmpty() || first == QLatin1String("C") || first.startsWith(QLatin1String("ja")) ||
        system.language() == QLocale::C)
        return Language::Japanese;
    return Language::English;
}

bool LanguageFromArguments(const QStringList &arguments, Language *out, QString *error)
{
    *out = SystemLanguage();
    // Starts at 1 to skip the program name. The scan does not stop at the first match, so with
    // "--lang ja --lang=en" the last one wins and the result is English.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        QString value;
        if (a == QLatin1String("--lang")) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("--lang needs a value: ja or en");
                return false;
            }
            // Steps over the value so that it is not examined as an option itself.
            value = arguments[++i];
        } else if (a.startsWith(QLatin1String("--lang="))) {
            // 7 is the length of "--lang=". With nothing after it the value is empty and ParseCode
            // rejects it.
            value = a.mid(7);
        } else {
            continue;
        }
        if (!ParseCode(value, out)) {
            *error = QStringLiteral("--lang takes ja or en");
            return false;
        }
    }
    return true;
}

// Does not check the value: "--lang" takes the next argument with it whatever that is, and as the
// last argument it is simply dropped. The program name at index 0 is always kept.
QStringList WithoutLanguageArgument(const QStringList &arguments)
{
    QStringList out;
    for (int i = 0; i < arguments.size(); ++i) {
        if (i > 0 && arguments[i] == QLatin1String("--lang")) {
            ++i;
            continue;
        }
        if (i > 0 && arguments[i].startsWith(QLatin1String("--lang=")))
            continue;
        out << arguments[i];
    }
    return out;
}

bool InstallTranslations(Language lang)
{
    // Each old translator is taken out of the application before it is destroyed. Clearing both
    // first also means that switching to Japanese leaves no English program texts behind.
    for (auto *t : {&g_program, &g_qt}) {
        if (*t) {
            QCoreApplication::removeTranslator(t->get());
            t->reset();
        }
    }
    // Recorded before loading, so CurrentLanguage reports the requested language even if its
    // translation fails to load.
    g_current = lang;
    bool ok = true;
    // The texts in the code are Japanese: Japanese needs no program translation.
    if (lang == Language::English) {
        g_program = std::make_unique<QTranslator>();
        ok = g_program->load(QStringLiteral(":/i18n/wrendesk_en.qm"));
        if (ok)
            QCoreApplication::installTranslator(g_program.get());
        else
            g_program.reset();
    }
    // Qt's own texts: file dialogs, standard buttons, context menus. Absent
    // when the Qt translations package is not installed; Qt then speaks English.
    g_qt = std::make_unique<QTranslator>();
    if (g_qt->load(QStringLiteral("qtbase_") + LanguageCode(lang), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(g_qt.get());
    else
        g_qt.reset();
    // Reflects the program's own translation only; missing Qt texts do not make the call fail, and
    // Japanese always succeeds.
    return ok;
}

Language CurrentLanguage() { return g_current; }

} // namespace wd
