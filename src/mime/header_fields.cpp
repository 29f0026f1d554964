/*
 * Reads header fields into name and value, unfolding each continuation line by appending it,
 * leading blank kept, to the field before. ParseHeaderFields reads raw header bytes, while
 * UnfoldedField walks lines already split and keeps only the field asked for. Both stop at the
 * first empty line and use SplitField's trimming. The small string helpers fold and trim ASCII
 * only.
 */
#include "mime/header_fields.h"

namespace mime {

namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// The name and value of a field's first line, or false when it is none.
bool SplitField(std::string_view Line, std::string_view& Name, std::string_view& Value)
{
    const std::size_t colon = Line.find(':');
    if (colon == std::string_view::npos)
        return false;
    Name = Line.substr(0, colon);
    // The obsolete syntax allows blanks before the colon.
    while (!Name.empty() && Blank(Name.back()))
        Name.remove_suffix(1);
    std::size_t start = colon + 1;
    // Only blanks before the value are dropped, so "Subject:  hi " gives "hi ".
    while (start < Line.size() && Blank(Line[start]))
        ++start;
    Value = Line.substr(start);
    return true;
}

}  // namespace

bool SameName(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    // Only ASCII capitals are folded, so bytes above 0x7F must match exactly.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
    for (std::size_t i = 0; i < A.size(); ++i)
        if (fold(A[i]) != fold(B[i]))
            return false;
    return true;
}

std::string_view Trimmed(std::string_view Text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!Text.empty() && blank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && blank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

std::string AsciiLower(std::string_view Text)
{
    std::string out(Text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c | 0x20);
    return out;
}

std::vector<TMimeField> ParseHeaderFields(std::string_view Header)
{
    std::vector<TMimeField> fields;
    bool inField = false;  // the line before belongs to the last field
    while (!Header.empty()) {
        const std::size_t lf = Header.find('\n');
        std::string_view line = Header.substr(0, lf);
        // A last line without LF is still read; lf + 1 moves past the LF to start the next pass.
        Header.remove_prefix(lf == std::string_view::npos ? Header.size() : lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        if (Blank(line.front())) {
            // Appended as it is, with no separator added, so "a" then " b" unfolds to "a b".
            if (inField)
                fields.back().value += line;
            continue;
        }
        std::string_view name;
        std::string_view value;
        // A line with no colon, or an empty name as in ":x", ends the current field, so
        // continuations after it are dropped.
        inField = SplitField(line, name, value) && !name.empty();
        if (inField)
            fields.push_back({std::string(name), std::string(value)});
    }
    return fields;
}

std::string FieldValue(const std::vector<TMimeField>& Fields, std::string_view Name)
{
    // Walking from the end makes a repeated field give its last value.
    for (auto field = Fields.rbegin(); field != Fields.rend(); ++field)
        if (SameName(field->name, Name))
            return field->value;
    return {};
}

std::string UnfoldedField(const TExStringList& Header, std::string_view Name, TFieldPick Pick)
{
    std::string value;
    bool found = false;
    bool inField = false;  // the line before belongs to the field picked
    for (const std::string& line : Header) {
        if (line.empty())
            break;
        if (Blank(line.front())) {
            if (inField)
                value += line;
            continue;
        }
        std::string_view name;
        std::string_view first;
        // With First, a later match leaves inField false, so its continuations are skipped too;
        // with Last, each match restarts value.
        inField = SplitField(line, name, first) && SameName(name, Name) && !(found && Pick == TFieldPick::First);
        if (inField) {
            value.assign(first);
            found = true;
        }
    }
    return value;
}

}  // namespace mime
