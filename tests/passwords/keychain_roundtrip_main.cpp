// One run of the program against the platform credential store. Run twice by
// run_keychain_roundtrip.sh: "write" stores a password and a hint the way the
// setting dialog does, "read" is a fresh process that loads them the way
// startup does and checks them.
#include "app/app_core.h"
#include "app/password_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s write|read|reset|silent <password>\n", argv[0]);
        return 2;
    }
    const QString password = QString::fromLocal8Bit(argv[2]);
    // The hint is free text: Japanese survives the store's 8-bit encoding.
    const QString hint = QStringLiteral("誕生日の月日");
    CWrenDeskCore core;
    wd::CKeychainCredentialStore store;
    wd::SetCredentialStore(&store);

    int failures = 0;
    auto expect = [&](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "FAILED: %s\n", what);
            ++failures;
        }
    };

    if (std::strcmp(argv[1], "write") == 0) {
        // A fresh store holds no record: both read as the reset value.
        wd::LoadAdminPassword();
        expect(core.m_strAdminPsw == QLatin1String(wd::kAdminPswResetValue),
               "missing password reads as the reset value");
        expect(core.m_strAdminPswTip == QLatin1String(wd::kAdminPswResetValue),
               "missing hint reads as the reset value");
        expect(wd::AdminPasswordIsUnset(), "no administrator prompt before a password is set");
        wd::StoreAdminPassword(password, hint);
        expect(store.WriteCredential(QLatin1String(wd::kAdminPswTarget), password), "store accepts the write");
    } else if (std::strcmp(argv[1], "read") == 0) {
        wd::LoadAdminPassword();
        expect(core.m_strAdminPsw == password, "password written by the previous run is read back");
        expect(core.m_strAdminPswTip == hint, "hint written by the previous run is read back");
        expect(!wd::AdminPasswordIsUnset(), "a stored password makes the administrator check prompt");
        wd::ResetAdminPassword();
    } else if (std::strcmp(argv[1], "reset") == 0) {
        wd::LoadAdminPassword();
        expect(core.m_strAdminPsw == QLatin1String(wd::kAdminPswResetValue), "reset of the previous run is read back");
        expect(core.m_strAdminPswTip == QLatin1String(wd::kAdminPswResetValue), "reset hint is read back");
        expect(wd::AdminPasswordIsUnset(), "after a reset no administrator prompt is due");
    } else if (std::strcmp(argv[1], "silent") == 0) {
        // A store that never answers: each job ends at its limit as a
        // failure, so startup reads the reset value and a write is refused
        // with the old pair kept. Without the limit the reads would wait for
        // the bus's own timeout, or for ever.
        QElapsedTimer clock;
        clock.start();
        wd::LoadAdminPassword();
        expect(core.m_strAdminPsw == QLatin1String(wd::kAdminPswResetValue), "unanswered read gives the reset value");
        expect(core.m_strAdminPswTip == QLatin1String(wd::kAdminPswResetValue),
               "unanswered hint read gives the reset value");
        QString error;
        expect(!store.WriteCredential(QLatin1String(wd::kAdminPswTarget), password, &error), "unanswered write fails");
        expect(!error.isEmpty(), "the failed write says why");
        expect(!wd::StoreAdminPassword(password, hint), "unanswered store is reported");
        expect(wd::AdminPasswordIsUnset(), "the old state stays after a failed store");
        // Four jobs at their limit, well short of the bus's 25-second timeout each.
        const qint64 bound = 4 * wd::kCredentialJobLimitMs + 15000;
        expect(clock.elapsed() < bound, "each job ends at its limit");
        std::printf("silent store: %lld ms for four jobs\n", static_cast<long long>(clock.elapsed()));
    } else {
        return 2;
    }
    wd::SetCredentialStore(nullptr);
    std::printf("%s: %s\n", argv[1], failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
