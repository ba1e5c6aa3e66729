// The program's two languages: the English translation is complete (every
// text of the string table and every text of the translation file), the
// language comes from --lang or the system locale, and Qt's own dialogs
// speak the program's language.
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "app/language.h"
#include "app/string_table.h"

namespace {

bool HasJapanese(const QString &s)
{
    static const QRegularExpression kJapanese(
        QStringLiteral("[\\x{3000}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return s.contains(kJapanese);
}

// The placeholders of a text (%1, %s), sorted: a translation must keep them all.
QStringList Placeholders(const QString &s)
{
    QStringList out;
    static const QRegularExpression kArg(QStringLiteral("%(\\d|s|d)"));
    for (auto it = kArg.globalMatch(s); it.hasNext();)
        out << it.next().captured(0);
    out.sort();
    return out;
}

struct RestoreJapanese {
    ~RestoreJapanese() { wd::InstallTranslations(wd::Language::Japanese); }
};

} // namespace

TEST(Language, EveryStringTableTextHasAnEnglishTranslation)
{
    RestoreJapanese restore;
    const QList<int> ids = wd::StringIds();
    ASSERT_GT(ids.size(), 60);
    QHash<int, QString> japanese;
    for (int id : ids)
        japanese.insert(id, wd::LoadString(id));
    EXPECT_EQ(japanese.value(wd::IDS_APP_TITLE), QStringLiteral("WR2 パラメータ設定ツール"));

    ASSERT_TRUE(wd::InstallTranslations(wd::Language::English));
    EXPECT_EQ(wd::CurrentLanguage(), wd::Language::English);
    for (int id : ids) {
        const QString en = wd::LoadString(id);
        EXPECT_FALSE(en.isEmpty()) << id;
        EXPECT_FALSE(HasJapanese(en)) << id << ": " << qPrintable(en);
        EXPECT_EQ(Placeholders(en), Placeholders(japanese.value(id))) << id << ": " << qPrintable(en);
    }
    EXPECT_EQ(wd::LoadString(wd::IDS_APP_TITLE), QStringLiteral("WR2 Parameter Setting Tool"));
    EXPECT_EQ(wd::LoadString(114), QStringLiteral("Connected to %s..."));
    EXPECT_TRUE(wd::LoadString(99999).isEmpty());

    // Back in Japanese, the table reads as it is written.
    wd::InstallTranslations(wd::Language::Japanese);
    for (int id : ids)
        EXPECT_EQ(wd::LoadString(id), japanese.value(id)) << id;
}

// The translation file in the repository: every Japanese text found in the
// code has a finished English translation that keeps its placeholders and
// its leading line break.
TEST(Language, TranslationFileIsFinished)
{
    QFile ts(QStringLiteral(WD_SOURCE_DIR "/i18n/wrendesk_en.ts"));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    int messages = 0;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            ++messages;
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            const QString en = xml.readElementText();
            EXPECT_TRUE(type.isEmpty()) << qPrintable(source) << " is " << qPrintable(type);
            EXPECT_FALSE(en.trimmed().isEmpty()) << qPrintable(source);
            EXPECT_FALSE(HasJapanese(en)) << qPrintable(source) << " -> " << qPrintable(en);
            EXPECT_EQ(Placeholders(en), Placeholders(source)) << qPrintable(source);
            EXPECT_EQ(en.startsWith(QLatin1Char('\n')), source.startsWith(QLatin1Char('\n'))) << qPrintable(source);
        }
    }
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    EXPECT_GT(messages, 200);
}

TEST(Language, ChosenByTheLangOptionOrTheSystem)
{
    const wd::Language system = wd::SystemLanguage();
    // The tests pin a Japanese locale.
    EXPECT_EQ(system, wd::Language::Japanese);
    const struct {
        QStringList args;
        bool ok;
        wd::Language lang;
        QStringList rest;
    } cases[] = {
        {{"p"}, true, system, {"p"}},
        {{"p", "--lang", "en", "list"}, true, wd::Language::English, {"p", "list"}},
        {{"p", "--lang=en"}, true, wd::Language::English, {"p"}},
        {{"p", "--lang", "en", "--lang", "ja"}, true, wd::Language::Japanese, {"p"}},
        {{"p", "--lang", "fr"}, false, system, {"p"}},
        {{"p", "--lang"}, false, system, {"p"}},
        {{"p", "--lang="}, false, system, {"p"}},
    };
    for (const auto &c : cases) {
        wd::Language lang = wd::Language::Japanese;
        QString error;
        EXPECT_EQ(wd::LanguageFromArguments(c.args, &lang, &error), c.ok) << qPrintable(c.args.join(' '));
        if (c.ok)
            EXPECT_EQ(lang, c.lang) << qPrintable(c.args.join(' '));
        else
            EXPECT_TRUE(error.contains(QStringLiteral("--lang"))) << qPrintable(error);
        EXPECT_EQ(wd::WithoutLanguageArgument(c.args), c.rest) << qPrintable(c.args.join(' '));
    }
}

// The file dialogs are Qt's own: they follow the program's language through
// Qt's translations, not the desktop's.
TEST(Language, QtFileDialogFollowsTheProgramLanguage)
{
    RestoreJapanese restore;
    auto labelText = [] {
        QFileDialog dlg;
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        auto *label = dlg.findChild<QLabel *>(QStringLiteral("fileNameLabel"));
        return label ? label->text() : QString();
    };
    wd::InstallTranslations(wd::Language::Japanese);
    const QString ja = labelText();
    wd::InstallTranslations(wd::Language::English);
    const QString en = labelText();
    ASSERT_FALSE(en.isEmpty());
    EXPECT_FALSE(HasJapanese(en)) << qPrintable(en);
    EXPECT_TRUE(HasJapanese(ja)) << "Qt's Japanese translations missing? " << qPrintable(ja);
}
