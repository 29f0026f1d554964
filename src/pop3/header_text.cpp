/*
 * ASCII-only case helpers and bounded field extraction for the header scan.
 */
#include "pop3/header_text.h"

#include <algorithm>

namespace {

// Caps the length of every value FieldFrom returns.
constexpr std::size_t kFieldLimit = 256;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string AsciiUpper(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Upper);
    return out;
}

std::string AsciiLower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

bool Contains(std::string_view Text, std::string_view Needle)
{
    // An empty needle returns false, where find alone would match it at 0.
    return !Needle.empty() && Text.find(Needle) != std::string_view::npos;
}

bool ContainsAnyCase(std::string_view Text, std::string_view UpperNeedle)
{
    // Only Text is folded, so a needle with a lowercase letter never matches. The size check also
    // keeps last from wrapping below.
    if (UpperNeedle.empty() || UpperNeedle.size() > Text.size())
        return false;
    const std::size_t last = Text.size() - UpperNeedle.size();
    for (std::size_t at = 0; at <= last; ++at) {
        std::size_t i = 0;
        while (i < UpperNeedle.size() && Upper(Text[at + i]) == UpperNeedle[i])
            ++i;
        if (i == UpperNeedle.size())
            return true;
    }
    return false;
}

std::string FieldFrom(std::string_view Line, std::size_t Pos)
{
    const std::size_t start = Pos - 1;
    // Pos counts from 1: ("Subject: Hi", 9) starts at index 8 and returns " Hi", with the blank
    // kept. Pos 0 is tested on its own because start wraps around for it.
    if (Pos == 0 || start >= Line.size())
        return {};
    return std::string(Line.substr(start, kFieldLimit));
}

