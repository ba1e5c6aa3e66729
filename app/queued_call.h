#pragma once
// A call posted from one thread to the thread of `context`, to run on that
// thread's event loop.
//
// Thread rule: everything the posting thread did before PostToThreadOf
// happens before `f` runs. Qt's event queue makes it so under its own locks;
// a build with ThreadSanitizer (WD_TSAN) is told of it here as well, since
// Debian's Qt is built without ThreadSanitizer and those locks are invisible
// to it: the posted functor publishes its own address when it is made (in
// the posting thread) and takes it up before it runs and before it is
// destroyed, in whichever thread that happens.
#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace wd {

namespace detail {
template <typename F>
class CHandedOver {
public:
    explicit CHandedOver(F f) : m_f(std::move(f)) { Release(); }
    CHandedOver(CHandedOver &&other) : m_f(std::move(other.m_f)) { Release(); }
    CHandedOver(const CHandedOver &other) : m_f(other.m_f) { Release(); }
    CHandedOver &operator=(const CHandedOver &) = delete;
    ~CHandedOver() { Acquire(); }
    void operator()()
    {
        Acquire();
        m_f();
        Release(); // for a destruction back in the posting thread
    }

private:
    void Release()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(this);
#endif
    }
    void Acquire()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(this);
#endif
    }
    F m_f;
};
} // namespace detail

template <typename F>
void PostToThreadOf(QObject *context, F f)
{
    QMetaObject::invokeMethod(context, detail::CHandedOver<F>(std::move(f)), Qt::QueuedConnection);
}

} // namespace wd
