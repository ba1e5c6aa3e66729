#include "app/password_store.h"

#include "app/app_core.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace wd {

namespace {
// Runs a QtKeychain job to its end. The jobs report through a signal, and the
// callers (startup, the setting dialog's OK, the reset command) need the result
// before they go on, so a local loop waits for it.
bool RunJob(QKeychain::Job &job)
{
    bool done = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error() == QKeychain::NoError;
}
} // namespace

CKeychainCredentialStore::CKeychainCredentialStore(QString service) : m_strService(std::move(service)) {}

QString CKeychainCredentialStore::ReadCredential(const QString &target)
{
    QKeychain::ReadPasswordJob job(m_strService);
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // a secret must never end up in a plain file
    job.setKey(target);
    if (!RunJob(job))
        return QString::fromLatin1(kAdminPswResetValue);
    // The record holds the text in the system's 8-bit encoding, no terminator.
    return QString::fromLocal8Bit(job.binaryData());
}

bool CKeychainCredentialStore::WriteCredential(const QString &target, const QString &text)
{
    QKeychain::WritePasswordJob job(m_strService);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(target);
    job.setBinaryData(text.toLocal8Bit());
    return RunJob(job);
}

QString CMemoryCredentialStore::ReadCredential(const QString &target)
{
    if (failReads || !records.contains(target))
        return QString::fromLatin1(kAdminPswResetValue);
    return records.value(target);
}

bool CMemoryCredentialStore::WriteCredential(const QString &target, const QString &text)
{
    ++writeCount;
    if (failWrites)
        return false;
    records.insert(target, text);
    return true;
}

static ICredentialStore *s_store = nullptr;

void SetCredentialStore(ICredentialStore *store) { s_store = store; }

ICredentialStore &CredentialStore()
{
    if (s_store)
        return *s_store;
    static CKeychainCredentialStore keychain;
    return keychain;
}

void LoadAdminPassword()
{
    auto &core = theCore();
    core.m_strAdminPsw = CredentialStore().ReadCredential(QLatin1String(kAdminPswTarget));
    core.m_strAdminPswTip = CredentialStore().ReadCredential(QLatin1String(kAdminPswTipTarget));
}

void StoreAdminPassword(const QString &password, const QString &hint)
{
    auto &core = theCore();
    core.m_strAdminPsw = password;
    // A refused write is not reported: the new values hold for this run anyway.
    (void)CredentialStore().WriteCredential(QLatin1String(kAdminPswTarget), password);
    core.m_strAdminPswTip = hint;
    (void)CredentialStore().WriteCredential(QLatin1String(kAdminPswTipTarget), hint);
}

void ResetAdminPassword()
{
    const QString reset = QString::fromLatin1(kAdminPswResetValue);
    StoreAdminPassword(reset, reset);
}

bool AdminPasswordIsUnset()
{
    const QString &psw = theCore().m_strAdminPsw;
    return psw.isEmpty() || psw == QLatin1String(kAdminPswResetValue);
}

} // namespace wd
