#pragma once
// The administrator password and its hint live in the platform's credential
// store, never in the configuration file. Two records are kept:
// "WrenletR2Psw" (the password) and "WrenletR2PswTip" (the hint).
//
// Everything here is widget-free so the window program and the command-line
// tool share it. Reading never fails: a missing record, or a store that cannot
// be reached, reads as the reset value, which stands for "no administrator
// password set". A write the store refuses is reported to the user with the
// store's own error, and the old password and hint stay in force.
//
// Every job on the platform store has a time limit (kCredentialJobLimitMs): a
// Secret Service that never answers, or an unlock prompt left open, counts as
// a failure of that job instead of holding the program up.
#include <QMap>
#include <QString>

namespace wd {

inline constexpr char kAdminPswTarget[] = "WrenletR2Psw";
inline constexpr char kAdminPswTipTarget[] = "WrenletR2PswTip";

// The fixed four-digit text that means "no administrator password". The store
// reader, the reset command and the administrator check all use this one.
inline constexpr char kAdminPswResetValue[] = "0000";

// How long one job on the platform credential store may take.
inline constexpr int kCredentialJobLimitMs = 5000;

class ICredentialStore {
public:
    virtual ~ICredentialStore() = default;
    // The text of the record, or the reset value when there is none or the
    // store cannot be read.
    virtual QString ReadCredential(const QString &target) = 0;
    // Creates or replaces the record. Returns false when the store refused it
    // (or did not answer in time), with the store's error text in `error`.
    virtual bool WriteCredential(const QString &target, const QString &text, QString *error = nullptr) = 0;
};

// The platform's credential store through QtKeychain (Secret Service or
// KWallet on Linux, Credential Manager on Windows, Keychain on macOS). The
// plain-text fallback of QtKeychain is always off: with no secure backend,
// reads give the reset value and writes fail.
class CKeychainCredentialStore : public ICredentialStore {
public:
    explicit CKeychainCredentialStore(QString service = QStringLiteral("WrenDesk"));
    QString ReadCredential(const QString &target) override;
    bool WriteCredential(const QString &target, const QString &text, QString *error = nullptr) override;

private:
    QString m_strService;
};

// An in-memory store for tests and for runs that must not touch the user's
// real store. Failures can be switched on to exercise the fallbacks.
class CMemoryCredentialStore : public ICredentialStore {
public:
    QString ReadCredential(const QString &target) override;
    bool WriteCredential(const QString &target, const QString &text, QString *error = nullptr) override;

    QMap<QString, QString> records;
    bool failReads = false;
    bool failWrites = false;
    int writeCount = 0;
};

// The store used by the program. Until one is installed the QtKeychain store
// is used. Not owned; pass nullptr to go back to the default.
void SetCredentialStore(ICredentialStore *store);
ICredentialStore &CredentialStore();

// Fills m_strAdminPsw and m_strAdminPswTip of the application state from the
// store (startup).
void LoadAdminPassword();
// Writes both to the store, then sets both in memory. When the store refuses
// either, the user is told (with the store's error), the old pair stays in
// memory and, as far as the store lets us, in the store; false is returned.
bool StoreAdminPassword(const QString &password, const QString &hint);
// "Reset Admin PSW": both become the reset value, in the store and in memory.
bool ResetAdminPassword();
// True while no administrator prompt is due: the stored password is empty or
// equals the reset value.
bool AdminPasswordIsUnset();

} // namespace wd
