#pragma once
// An exclusive advisory lock on a file (flock), held while the object lives.
// The kernel drops it when its holder ends, however it ends (a kill
// included), so a lock is never left behind by a crash. The file itself
// stays; it says in a line of text who holds it.

#include "platform/fd_stream.h"

#include <optional>
#include <string>

class TFileLock {
public:
    // Opens Path (made with mode 0600 when missing, never through a symbolic
    // link) and locks it without waiting. Nothing when another open file
    // holds it, in this process or another; EFileError when the file cannot
    // be opened.
    static std::optional<TFileLock> TryLock(const std::string& Path);

    // Replaces the file's text, which says who holds the lock. EFileError
    // when it cannot be written.
    void SetText(const std::string& Text);

    // The text of the lock file at Path, at most 256 bytes; "" when the file
    // cannot be read.
    static std::string ReadText(const std::string& Path);

    const std::string& Path() const { return path_; }

private:
    TFileLock(TFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

    TFd fd_;  // closing it releases the lock
    std::string path_;
};
