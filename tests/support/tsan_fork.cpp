// Linked into every test program of a ThreadSanitizer build (WD_TSAN).
//
// Qt starts a QProcess with clone(CLONE_VM | CLONE_VFORK): until its exec the
// child runs on the parent's memory, ThreadSanitizer's own state included,
// and what the child does there is then taken for the parent's thread (its
// locks are no longer seen, or the parent dies with "starting new threads
// after multi-threaded fork"). Here such a clone becomes a fork: the child
// gets its own copy of memory, and the parent's state stays its own.
#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>
#include <sys/types.h>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) noexcept
{
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const Clone real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    va_list more;
    va_start(more, arg);
    pid_t *parentTid = va_arg(more, pid_t *);
    void *tls = va_arg(more, void *);
    pid_t *childTid = va_arg(more, pid_t *);
    va_end(more);
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
