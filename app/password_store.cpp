#include "app/password_store.h"

#include "app/app_core.h"
#include "app/message_box.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <qt6keychain/keychain.h>

namespace wd {

namespace {
// Runs a QtKeychain job to its end or to the time limit, whichever comes
// first. The jobs report through a signal, and the callers (startup, the
// setting dialog's OK, the reset command) need the result before they go on,
// so a local loop waits for it. A job past its limit is left to finish on its
// own: it belongs to the application object and deletes itself when it ends.
// `onSuccess` sees the finished job; on failure `error` gets the store's text.
bool RunJob(QKeychain::Job *job, QString *error, const std::function<void(QKeychain::Job *)> &onSuccess = {})
{
    job->setAutoDelete(true);
    job->setParent(QCoreApplication::instance());
    job->setInsecureFallback(false); // a secret must never end up in a plain file
    bool done = false;
    bool ok = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *finished) {
        done = true;
        ok = finished->error() == QKeychain::NoError;
        if (ok && onSuccess)
            onSuccess(finished);
        if (!ok && error)
            *error = finished->errorString();
        loop.quit();
    });
    QTimer::singleShot(kCredentialJobLimitMs, &loop, &QEventLoop::quit);
    job->start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done && error)
        *error = QCoreApplication::translate("WrenDesk", "資格情報ストアが %1 秒以内に応答しませんでした。")
                     .arg(kCredentialJobLimitMs / 1000);
    return done && ok;
}
} // namespace

CKeychainCredentialStore::CKeychainCredentialStore(QString service) : m_strService(std::move(service)) {}

QString CKeychainCredentialStore::ReadCredential(const QString &target)
{
    auto *job = new QKeychain::ReadPasswordJob(m_strService);
    job->setKey(target);
    QByteArray data;
    if (!RunJob(job, nullptr,
                [&data](QKeychain::Job *j) { data = static_cast<QKeychain::ReadPasswordJob *>(j)->binaryData(); }))
        return QString::fromLatin1(kAdminPswResetValue);
    // The record holds the text in the system's 8-bit encoding, no terminator.
    return QString::fromLocal8Bit(data);
}

bool CKeychainCredentialStore::WriteCredential(const QString &target, const QString &text, QString *error)
{
    auto *job = new QKeychain::WritePasswordJob(m_strService);
    job->setKey(target);
    job->setBinaryData(text.toLocal8Bit());
    return RunJob(job, error);
}

QString CMemoryCredentialStore::ReadCredential(const QString &target)
{
    if (failReads || !records.contains(target))
        return QString::fromLatin1(kAdminPswResetValue);
    return records.value(target);
}

bool CMemoryCredentialStore::WriteCredential(const QString &target, const QString &text, QString *error)
{
    ++writeCount;
    if (failWrites) {
        if (error)
            *error = QStringLiteral("the store is locked");
        return false;
    }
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

bool StoreAdminPassword(const QString &password, const QString &hint)
{
    auto &core = theCore();
    ICredentialStore &store = CredentialStore();
    QString error;
    bool stored = store.WriteCredential(QLatin1String(kAdminPswTarget), password, &error);
    if (stored && !store.WriteCredential(QLatin1String(kAdminPswTipTarget), hint, &error)) {
        // The new password without its hint would lock the user out with a
        // hint that does not fit: put the old password back.
        (void)store.WriteCredential(QLatin1String(kAdminPswTarget), core.m_strAdminPsw);
        stored = false;
    }
    if (!stored) {
        MessageBoxText(QCoreApplication::translate(
                           "WrenDesk", "管理者用パスワードをシステムの資格情報ストアに保存できませんでした。\n%1")
                           .arg(error),
                       MB_OK | MB_ICONSTOP);
        return false;
    }
    core.m_strAdminPsw = password;
    core.m_strAdminPswTip = hint;
    return true;
}

bool ResetAdminPassword()
{
    const QString reset = QString::fromLatin1(kAdminPswResetValue);
    return StoreAdminPassword(reset, reset);
}

bool AdminPasswordIsUnset()
{
    const QString &psw = theCore().m_strAdminPsw;
    return psw.isEmpty() || psw == QLatin1String(kAdminPswResetValue);
}

} // namespace wd
