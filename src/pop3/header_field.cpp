/*
 * Returns the value of one named field from a header's line list, with its continuation lines
 * unfolded. A later field of the same name replaces an earlier one, and the scan stops at the
 * first empty line.
 */
#include "pop3/header_field.h"

namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

bool SameName(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        // Only ASCII capitals are folded; bytes above 0x7F compare as they are.
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
        if (fold(A[i]) != fold(B[i]))
            return false;
    }
    return true;
}

}  // namespace

std::string UnfoldedField(const TExStringList& Header, std::string_view Name)
{
    std::string value;
    bool inField = false;  // the line before belongs to a field called Name
    for (const std::string& line : Header) {
        if (line.empty())
            break;
        if (Blank(line.front())) {
            // The whole line is appended, leading blank included: "Subject: a" then " b" gives "a
            // b". A continuation line with no matching field before it is ignored.
            if (inField)
                value += line;
            continue;
        }
        const std::size_t colon = line.find(':');
        std::string_view name = std::string_view(line).substr(0, colon);
        // The obsolete syntax allows blanks before the colon.
        while (!name.empty() && Blank(name.back()))
            name.remove_suffix(1);
        // A line without a colon is no field: it ends the field before it, and its own
        // continuation lines are dropped.
        inField = colon != std::string::npos && SameName(name, Name);
        if (!inField)
            continue;
        std::size_t start = colon + 1;
        while (start < line.size() && Blank(line[start]))
            ++start;
        // Assigned, not appended: a later field of the same name replaces what an earlier one
        // gathered.
        value.assign(line, start);
    }
    return value;
}
