#pragma once
// Replacing a file so that a crash or a full disk never leaves it half
// written: the new bytes go to a temporary file beside it, which is synced
// and then renamed over the old one.

#include <string>
#include <string_view>

// Writes Bytes as the file at Path with mode 0600 (rw for the owner only). A
// symbolic link at Path is followed: its target is replaced, the link kept.
// EFileError when anything fails before the rename; the old file is then
// untouched and no temporary file is left.
void ReplaceFileAtomically(const std::string& Path, std::string_view Bytes);
