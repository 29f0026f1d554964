/*
 * Opens a loopback listening socket on a port the kernel chooses and never accepts on it; the
 * socket is closed when setup fails or the object is destroyed.
 */
#include "support/deaf_listener.h"

#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

DeafListener::DeafListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port stays zero, so bind takes any free port, and getsockname writes the chosen port
    // back into address.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("DeafListener: no loopback port");
    }
    port_ = ntohs(address.sin_port);
}

DeafListener::~DeafListener()
{
    ::close(fd_);
}
