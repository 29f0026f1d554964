#pragma once
// Reading a private-profile (INI) file the way the Windows reader does:
// [Section] headings and key=value lines; section and key names match without
// regard to ASCII letter case; blanks around names and values are trimmed; one
// pair of surrounding double (or single) quotes is removed from a value; the
// first match wins; lines starting with ';' are comments; CR LF or LF ends.

#include <cstddef>
#include <string>
#include <string_view>

// Like GetPrivateProfileStringA: the value of Key in Section of the file at
// Path, or Default when the file, section or key is missing. The result is
// cut to BufferSize - 1 bytes (so a buffer of 255 keeps 254 bytes).
std::string GetPrivateProfileString(const std::string& Section, const std::string& Key,
                                    const std::string& Default, std::size_t BufferSize,
                                    const std::string& Path);

// The same lookup in the text of a file already read.
std::string GetPrivateProfileStringFromText(const std::string& Section, const std::string& Key,
                                            const std::string& Default, std::size_t BufferSize,
                                            std::string_view Text);

// What one line of such a file is, by the rules above. Name and Value point
// into the line; Value is trimmed and unquoted.
struct TProfileLine {
    enum class Kind { Other, Heading, Entry };  // Other: blank or comment
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

// Line: one line, with or without its line end.
TProfileLine ParseProfileLine(std::string_view Line);

// Section and key names compare without regard to ASCII letter case.
bool SameProfileName(std::string_view A, std::string_view B);
