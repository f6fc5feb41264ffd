/*
 * Sends what gathers in the stream buffer to the descriptor when it fills, is flushed or is
 * destroyed; these paths all meet in svuota, which keeps the first error.
 */
#include "cli/uscite.h"

#include <cerrno>
#include <cstddef>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace gpxnotes {

namespace {

// Writes up to `n` bytes; how many were written, or -1 with errno set.
long long scrivi_su(int fd, const char* dati, std::size_t n) {
#ifdef _WIN32
    return ::_write(fd, dati, static_cast<unsigned>(n));
#else
    return ::write(fd, dati, n);
#endif
}

}  // namespace

bool uscita_controllata::svuota() {
    const char* da = pbase();
    const char* const fine = pptr();
    while (!errore_ && da < fine) {
        const long long n = scrivi_su(fd_, da, static_cast<std::size_t>(fine - da));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as EIO, or the loop would never end.
        if (n <= 0) errore_ = n < 0 && errno ? errno : EIO;
        else da += n;
    }
    // Emptied after a failure too: the unwritten bytes are dropped, not tried again.
    setp(buffer_, buffer_ + sizeof buffer_);
    return !errore_;
}

uscita_controllata::int_type uscita_controllata::overflow(int_type c) {
    if (!svuota()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int uscita_controllata::sync() { return svuota() ? 0 : -1; }

}  // namespace gpxnotes
