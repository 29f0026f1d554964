#include "platform/private_profile.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimTrailingBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return TrimTrailingBlanks(s);
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The caller receives a C buffer: the text ends at the first NUL and keeps at
// most BufferSize - 1 bytes.
std::string Fit(std::string_view text, std::size_t bufferSize)
{
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    const std::size_t room = bufferSize == 0 ? 0 : bufferSize - 1;
    return std::string(text.substr(0, room));
}

bool IsSjisLeadByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Heading name of a line that starts with '[': up to the first ']', or to the
// line end when a careless edit lost the bracket (the heading still ends the
// section before it). The text is Shift-JIS, where ']' may be the second byte
// of a character (ゾ is 83 5D): such a byte ends nothing.
std::string_view HeadingName(std::string_view line)
{
    line.remove_prefix(1);
    std::size_t close = 0;
    while (close < line.size() && line[close] != ']')
        close += IsSjisLeadByte(line[close]) && close + 1 < line.size() ? 2 : 1;
    return TrimBlanks(line.substr(0, close));
}

}  // namespace

bool SameProfileName(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (AsciiLower(A[i]) != AsciiLower(B[i]))
            return false;
    return true;
}

TProfileLine ParseProfileLine(std::string_view Line)
{
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.remove_suffix(1);
    Line = TrimBlanks(Line);
    if (Line.empty() || Line.front() == ';')
        return {};
    if (Line.front() == '[')
        return {TProfileLine::Kind::Heading, HeadingName(Line), {}};
    // A line without '=' is a key with an empty value.
    const auto eq = Line.find('=');
    const std::string_view name = TrimBlanks(Line.substr(0, eq));
    if (eq == std::string_view::npos)
        return {TProfileLine::Kind::Entry, name, {}};
    return {TProfileLine::Kind::Entry, name, Unquote(TrimBlanks(Line.substr(eq + 1)))};
}

std::string GetPrivateProfileString(const std::string& Section, const std::string& Key,
                                    const std::string& Default, std::size_t BufferSize,
                                    const std::string& Path)
{
    // A file that cannot be read (a directory, say) is a missing one.
    std::ifstream file(Path, std::ios::binary);
    std::ostringstream text;
    if (file)
        text << file.rdbuf();
    return GetPrivateProfileStringFromText(Section, Key, Default, BufferSize, text.str());
}

std::string GetPrivateProfileStringFromText(const std::string& Section, const std::string& Key,
                                            const std::string& Default, std::size_t BufferSize,
                                            std::string_view Text)
{
    // As on Windows, trailing blanks of the default are dropped too.
    const std::string fallback = Fit(TrimTrailingBlanks(Default), BufferSize);
    const std::string_view section = TrimBlanks(Section);
    const std::string_view key = TrimBlanks(Key);
    // Keys above the first heading and "[]" form a nameless section, which no
    // lookup reaches; nor does an empty key.
    if (section.empty() || key.empty())
        return fallback;

    bool inSection = false;
    while (!Text.empty()) {
        const auto end = Text.find('\n');
        const std::string_view raw = Text.substr(0, end);
        Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
        const TProfileLine line = ParseProfileLine(raw);
        if (line.kind == TProfileLine::Kind::Heading) {
            // Only the first section of that name is searched.
            if (inSection)
                return fallback;
            inSection = SameProfileName(line.name, section);
        } else if (inSection && line.kind == TProfileLine::Kind::Entry && SameProfileName(line.name, key)) {
            return Fit(line.value, BufferSize);
        }
    }
    return fallback;
}
