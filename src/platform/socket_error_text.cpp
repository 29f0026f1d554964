// Socket errors are reported in the form their users know from Windows
// Sockets: the Windows Sockets number, ":" and its standard description.

#include "platform/socket_base.h"

#include <cerrno>

namespace {
// One row of the lookup: the errno value as the platform reports it, and the Windows Sockets
// number and text shown in its place.
struct WinsockError {
    int errnoValue;
    int number;
    const char* text;
};

// Several errno values may share one number. EPIPE reports as 10054 like ECONNRESET, so a send
// into a closed connection reads as a reset. If two rows ever held the same errno value, the first
// one would win.
constexpr WinsockError kErrors[] = {
    {EINTR, 10004, "Interrupted system call"},
    {EBADF, 10009, "Bad file number"},
    {EACCES, 10013, "Permission denied"},
    {EFAULT, 10014, "Bad address"},
    {EINVAL, 10022, "Invalid argument"},
    {EMFILE, 10024, "Too many open files"},
    {EWOULDBLOCK, 10035, "Operation would block"},
    {EINPROGRESS, 10036, "Operation now in progress"},
    {EALREADY, 10037, "Operation already in progress"},
    {ENOTSOCK, 10038, "Socket operation on non-socket"},
    {EDESTADDRREQ, 10039, "Destination address required"},
    {EMSGSIZE, 10040, "Message too long"},
    {EPROTOTYPE, 10041, "Protocol wrong type for socket"},
    {ENOPROTOOPT, 10042, "Bad protocol option"},
    {EPROTONOSUPPORT, 10043, "Protocol not supported"},
    {ESOCKTNOSUPPORT, 10044, "Socket type not supported"},
    {EOPNOTSUPP, 10045, "Operation not supported on socket"},
    {EPFNOSUPPORT, 10046, "Protocol family not supported"},
    {EAFNOSUPPORT, 10047, "Address family not supported by protocol family"},
    {EADDRINUSE, 10048, "Address already in use"},
    {EADDRNOTAVAIL, 10049, "Can't assign requested address"},
    {ENETDOWN, 10050, "Network is down"},
    {ENETUNREACH, 10051, "Network is unreachable"},
    {ENETRESET, 10052, "Net dropped connection or reset"},
    {ECONNABORTED, 10053, "Software caused connection abort"},
    {ECONNRESET, 10054, "Connection reset by peer"},
    {EPIPE, 10054, "Connection reset by peer"},
    {ENOBUFS, 10055, "No buffer space available"},
    {EISCONN, 10056, "Socket is already connected"},
    {ENOTCONN, 10057, "Socket is not connected"},
    {ESHUTDOWN, 10058, "Can't send after socket shutdown"},
    {ETOOMANYREFS, 10059, "Too many references, can't splice"},
    {ETIMEDOUT, 10060, "Connection timed out"},
    {ECONNREFUSED, 10061, "Connection refused"},
    {ELOOP, 10062, "Too many levels of symbolic links"},
    {ENAMETOOLONG, 10063, "File name too long"},
    {EHOSTDOWN, 10064, "Host is down"},
    {EHOSTUNREACH, 10065, "No route to host"},
};
}  // namespace

std::string SocketErrorText(int errnoValue)
{
    // The table is scanned front to back on each call. For example, ECONNREFUSED gives
    // "10061:Connection refused".
    for (const WinsockError& e : kErrors) {
        if (e.errnoValue == errnoValue)
            return std::to_string(e.number) + ":" + e.text;
    }
    // A value with no row keeps its platform number and gets no Windows Sockets number. For
    // example, errno 2 gives "Unknown Error No. 2".
    return "Unknown Error No. " + std::to_string(errnoValue);
}

std::string WaitLimitText(int Ms)
{
    // Seconds are used only when the remainder is zero. So 60000 gives "60 s", 1500 gives "1500
    // ms" rather than a fraction, and 0 gives "0 s".
    if (Ms % 1000 == 0)
        return std::to_string(Ms / 1000) + " s";
    return std::to_string(Ms) + " ms";
}
