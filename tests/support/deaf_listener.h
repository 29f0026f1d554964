#pragma once
// A loopback port whose connections are taken by the kernel but never read:
// a client that writes enough to it fills both socket buffers and then finds
// its write blocked, as behind a stalled server or a full network.

class DeafListener {
public:
    DeafListener();
    ~DeafListener();
    DeafListener(const DeafListener&) = delete;
    DeafListener& operator=(const DeafListener&) = delete;

    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
