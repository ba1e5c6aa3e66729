#pragma once
// The language the program speaks: Japanese (the texts in the code) or
// English (the shipped translation). Chosen once at start from --lang or the
// system locale; the window, its Qt dialogs and the CLI all follow it.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace wd {

enum class Language { Japanese, English };

// Context every translated text of the program lives in: one text, one
// translation, wherever it is shown.
inline constexpr char kTrContext[] = "WrenDesk";

// The text in the program's language. The texts in the code are Japanese.
inline QString Tr(const char *sourceText) { return QCoreApplication::translate(kTrContext, sourceText); }

// A text kept in a table or constant and translated where it is read, so that
// one defined before the translation is loaded still follows the language.
struct TrText {
    const char *source; // UTF-8, Japanese
    QString Text() const { return Tr(source); }
    operator QString() const { return Text(); }
};

// "ja" or "en".
QString LanguageCode(Language lang);
// Japanese for a Japanese locale and for none (C/POSIX), English for any
// other: English is the one translation shipped.
Language SystemLanguage();
// The value of "--lang ja|en" or "--lang=ja|en" among the arguments, else the
// system's. False with an error text for another value or a missing one.
bool LanguageFromArguments(const QStringList &arguments, Language *out, QString *error);
// Drops "--lang X" / "--lang=X" from the arguments.
QStringList WithoutLanguageArgument(const QStringList &arguments);
// Loads the program's translation and Qt's own (dialog buttons, file
// dialogs) for the language into the running application, replacing those of
// an earlier call. False when the program's English translation is missing.
bool InstallTranslations(Language lang);
Language CurrentLanguage();

} // namespace wd
