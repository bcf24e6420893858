// A preload library for modem programs tested on pseudo-terminals: a pty has no modem lines, so
// TIOCMGET, TIOCMSET, TIOCMBIS and TIOCMBIC fail there with ENOTTY and programs such as gammu
// give up on the device. On a pty slave this answers them as a cable would: DTR and RTS as last
// set, DSR, CTS and CD on. Every other ioctl, and these on any other device, go through as they
// are.
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Unix98 pty slaves: majors 136 to 143.
int IsPtySlave(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136
        && major(st.st_rdev) <= 143;
}

int g_lines = TIOCM_DTR | TIOCM_RTS;

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    static int (*real)(int, unsigned long, ...);
    if (!real)
        real = reinterpret_cast<int (*)(int, unsigned long, ...)>(dlsym(RTLD_NEXT, "ioctl"));
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if ((request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC)
        && IsPtySlave(fd)) {
        int *bits = static_cast<int *>(arg);
        if (!bits) {
            errno = EFAULT;
            return -1;
        }
        const int settable = TIOCM_DTR | TIOCM_RTS;
        if (request == TIOCMGET)
            *bits = g_lines | TIOCM_DSR | TIOCM_CTS | TIOCM_CD;
        else if (request == TIOCMSET)
            g_lines = *bits & settable;
        else if (request == TIOCMBIS)
            g_lines |= *bits & settable;
        else
            g_lines &= ~(*bits & settable);
        return 0;
    }
    return real(fd, request, arg);
}
