// wrendesk-cli speaks the language the window would: --lang, else the
// system locale (Japanese when it names none); its help and glosses stay
// English in both. The band's questions and status texts follow it too.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/sim/sim_peer.h"
#include "tests/support/cli_run.h"

namespace {

using simtest::CliRun;

// Runs the tool with an environment in which only the variables in `locale` can name a language.
// Without a deviceDir the tool is pointed at "none" inside the work directory, a path nothing here
// creates, so those runs have no band to talk to. The work directory is static and so shared by
// the tests of one process.
CliRun Cli(const QStringList &args, const QMap<QString, QString> &locale, const QString &deviceDir = QString())
{
    static QTemporaryDir work;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The machine's own settings go first. If they stayed, a LANGUAGE=ja from the developer's
    // shell would survive into the English row, which sets LANG alone, and the result would depend
    // on who runs the test.
    for (const char *name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    for (auto it = locale.begin(); it != locale.end(); ++it)
        env.insert(it.key(), it.value());
    return simtest::RunCli(deviceDir.isEmpty() ? work.filePath(QStringLiteral("none")) : deviceDir, work.path(), args,
                           60000, QString(), env);
}

const QString kJapanese = QStringLiteral("SNを入力してください!");
const QString kEnglish = QStringLiteral("Please enter the SN!");

} // namespace

TEST(CliLanguage, LangOptionOrLocaleChoosesTheMessages)
{
    const QMap<QString, QString> ja{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "ja"}};
    const QMap<QString, QString> en{{"LANG", "en_US.UTF-8"}};
    const QMap<QString, QString> de{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "de"}};
    const QMap<QString, QString> none{{"LC_ALL", "C"}};
    const struct {
        const char *what;
        QStringList before, after; // --lang goes before or after the command
        QMap<QString, QString> locale;
        QString expected;
    } cases[] = {
        {"Japanese locale", {}, {}, ja, kJapanese},
        {"English locale", {}, {}, en, kEnglish},
        {"another language: the English translation", {}, {}, de, kEnglish},
        {"no locale: the default", {}, {}, none, kJapanese},
        {"--lang en over a Japanese locale", {"--lang", "en"}, {}, ja, kEnglish},
        {"--lang=ja over an English locale", {"--lang=ja"}, {}, en, kJapanese},
        {"--lang after the command", {}, {"--lang", "en"}, ja, kEnglish},
    };
    for (const auto &c : cases) {
        // The empty string stands where the serial number belongs, so the tool stops with the
        // "enter the SN" message, a text that exists in both languages. Options in `after` follow
        // that empty argument: serial set "" --lang en.
        const QStringList args =
            c.before + QStringList{QStringLiteral("serial"), QStringLiteral("set"), QString()} + c.after;
        const CliRun r = Cli(args, c.locale);
        EXPECT_EQ(r.rc, 2) << c.what << ": " << qPrintable(r.err);
        // The whole of standard error is compared, not searched, so an extra warning or the
        // message in both languages fails the case too.
        EXPECT_EQ(r.err.trimmed(), QStringLiteral("wrendesk-cli: ") + c.expected) << c.what;
    }
}

TEST(CliLanguage, BadLangValueIsAUsageErrorAndHelpNamesTheOption)
{
    const QMap<QString, QString> ja{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "ja"}};
    // Two ways to get the value wrong: "fr" is not on offer, and in the second row --lang is the
    // last argument and has no value at all.
    for (const QStringList &args : {QStringList{"--lang", "fr", "list"}, QStringList{"list", "--lang"}}) {
        const CliRun r = Cli(args, ja);
        EXPECT_EQ(r.rc, 2) << qPrintable(args.join(' '));
        EXPECT_TRUE(r.err.contains(QStringLiteral("--lang"))) << qPrintable(r.err);
    }
    const CliRun help = Cli({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--help")}, ja);
    EXPECT_EQ(help.rc, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--lang ja|en"))) << qPrintable(help.out);
}

// The erase question comes from the string table and the end text from the
// erase walk: both in the chosen language, against a wr2sim band with data.
TEST(CliLanguage, BandQuestionAndStatusInTheLanguage)
{
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--hours"), QStringLiteral("1")}))
        << "wr2sim did not start: " << qPrintable(simtest::SimPath());
    const QString devices = sim.DeviceDir() + QStringLiteral("/devices");
    const QString serial = sim.Band(0).serial;
    const QMap<QString, QString> ja{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "ja"}};
    // Both rows run under the Japanese locale, so the "en" row also shows that --lang wins over
    // the locale for the texts of a band operation.
    const struct {
        const char *lang;
        QString question, done;
    } cases[] = {
        {"en", QStringLiteral("Erase the data of the WR2 with serial number %1? [yes]"),
         QStringLiteral("Data erased!")},
        {"ja", QStringLiteral("シリアル番号%1であるWR2のデータを削除しますか？ [yes]"),
         QStringLiteral("データ削除完了!")},
    };
    for (const auto &c : cases) {
        // --yes answers the question in advance, yet the question must still be printed, with the
        // answer after it in brackets.
        const CliRun r = Cli(
            {QStringLiteral("--lang"), QString::fromLatin1(c.lang), QStringLiteral("--yes"), QStringLiteral("erase")},
            ja, devices);
        EXPECT_EQ(r.rc, 0) << c.lang << ": " << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.question.arg(serial))) << c.lang << ": " << qPrintable(r.err);
        // The question goes to standard error and the result to standard output. Only the first
        // output line is compared; with no output value(0) is an empty string, so the check fails
        // cleanly instead of reading out of range.
        EXPECT_EQ(r.out.trimmed().split(QLatin1Char('\n')).value(0), c.done) << c.lang << ": " << qPrintable(r.out);
    }
}
