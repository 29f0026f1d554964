#pragma once
// File operations of the part copy and the saved message copy. Dir is the
// attachment directory as stored: empty (the current directory) or ending in '/'.

#include "platform/fd_stream.h"

#include <optional>
#include <string>

// Creates a file that did not exist (O_EXCL, never through a symbolic link),
// open for reading and writing. Returns an invalid TFd and sets errno on failure.
TFd CreateNewFile(const std::string& Path);

// Creates a new hidden scratch file Dir + ".tovik-" + pid + "-" + k +
// ".part" in which a file is written before it is renamed into place, so that
// no name ever shows a half-written file. The pid says whose it is:
// SweepScratchFiles removes those whose writer is gone. EFileError when it
// cannot be created.
TFd CreateScratchFile(const std::string& Dir, std::string& Path);

// Removes from Dir the scratch files a killed or crashed writer left: names
// of exactly the form CreateScratchFile gives, regular files of this user,
// whose pid is no running process (never this one). Nothing else is touched;
// a failure to list or remove is ignored.
void SweepScratchFiles(const std::string& Dir);

// Renames From to Dir + "Temp" + N + ".mme" with N = Number, or the next free
// N past TempFileCount when that name is taken (TempFileCount advanced to it):
// a temporary part file whose renaming failed holds the only copy of its
// part, so none is replaced. Returns the path; EFileError when it cannot be
// renamed.
std::string RenameToTempName(const std::string& From, const std::string& Dir, int Number);

// Renames From to Dir + Name, or to the first free name FreeFileName gives
// when Name is taken, also when another writer takes a name between the look
// and the rename: each rename fails rather than replaces (RenameNoReplace).
// Returns the name used; nothing, errno set, when the rename failed otherwise.
std::optional<std::string> RenameToFreeName(const std::string& From, const std::string& Dir, const std::string& Name);

// Renames the part file From in Dir to the name To a handler gave it.
// EFileError when To is taken or the rename fails.
void RenameAsHandlerSays(const std::string& Dir, const std::string& From, const std::string& To);

// Removes an unfinished scratch file unless it was renamed into place.
class TPendingFile {
public:
    explicit TPendingFile(std::string path) : path_(std::move(path)) {}
    ~TPendingFile();
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

// Renames From to To unless To exists. False, with errno set, on failure.
bool RenameNoReplace(const std::string& From, const std::string& To);

// Makes the directory's entries durable. False, with errno set, on failure.
bool SyncDirectory(const std::string& Dir);
