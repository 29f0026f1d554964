#pragma once
// Names for the files retrieval writes into the attachment directory.

#include <string>
#include <string_view>

// A file name taken from mail (untrusted) made safe to create in the
// attachment directory, in UTF-8 (the file system's encoding; a name that is
// not UTF-8 is read as Shift-JIS or EUC-JP first): directory parts and
// separators dropped, control characters (C0, DEL, C1) and bidirectional
// controls (U+200E, U+200F, U+061C, U+202A..U+202E, U+2066..U+2069)
// replaced by '_', a
// leading dot replaced by '_' so that no hidden file is made, "" refused in
// favour of "text.tmp", and very long names shortened at a character
// boundary, their extension kept. A name that is already safe comes back
// byte for byte.
std::string SafeAttachmentName(std::string_view Name);

// The longest name SafeAttachmentName gives, leaving room for "_k" suffixes
// within the file system's 255 bytes.
inline constexpr std::size_t kMaxAttachmentName = 240;

// True when Path names anything, a dangling symbolic link included.
bool PathExists(const std::string& Path);

// The collision rule: Name when Dir + Name is free, otherwise the first free
// stem + "_" + k + "." + extension for k = 1, 2, ..., with stem and extension
// split at the last dot of Name. A name without a dot gets stem + "_" + k.
// Searches continue after the name found last for the same stem while that
// file still exists, so many parts of one name cost no square of look-ups.
std::string FreeFileName(const std::string& Dir, const std::string& Name);
