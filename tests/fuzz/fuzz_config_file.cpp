// The configuration file as startup reads it, then written back at exit:
// any content must load, and the write-back of the recent files must leave
// every other key as it was.
#include "app/app_core.h"
#include "app/ini_file.h"
#include "app/log.h"
#include "fuzz_support.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dir = wdfuzz::ScratchDir() + QStringLiteral("/config");
    QDir().mkpath(dir);
    const QString ini = dir + QStringLiteral("/WrenDesk.ini");
    if (!wdfuzz::WriteFile(ini, data, size))
        return 0;

    {
        CWrenDeskCore core;
        core.m_nOsVersion = 20; // a current system: every Bluetooth flag is read
        core.LoadConfig(dir);
        // The file may switch the text log and the debug console on; this
        // run keeps both off so nothing is written outside the scratch folder.
        wd::SetTextLog(false, QString());
        wd::SetDebugWinFlag(0);

        const wd::CIniFile before(ini);
        const QString password = before.GetString(QStringLiteral("SystemInfo"), QStringLiteral("PassWord"), {});
        const int32_t logFlag = before.GetInt(QStringLiteral("FlagInfo"), QStringLiteral("LogFlag"), -7);
        const float scale = before.GetFloat(QStringLiteral("ValueRange"), QStringLiteral("TemperatureMax"), {});

        QString error;
        if (core.SaveRecentFiles(&error)) {
            const wd::CIniFile after(ini);
            FUZZ_CHECK(after.GetString(QStringLiteral("SystemInfo"), QStringLiteral("PassWord"), {}) == password);
            FUZZ_CHECK(after.GetInt(QStringLiteral("FlagInfo"), QStringLiteral("LogFlag"), -7) == logFlag);
            const float scaleAfter = after.GetFloat(QStringLiteral("ValueRange"), QStringLiteral("TemperatureMax"), {});
            FUZZ_CHECK(scaleAfter == scale || (scaleAfter != scaleAfter && scale != scale));
        }
    }
    QFile::remove(ini);
    return 0;
}
