#pragma once
// The fields of a message header, read as RFC 5322 says: a folded field goes
// on over its continuation lines (those that begin with a blank), and
// unfolding removes the line break and keeps the blank. The blanks after the
// colon are not part of a value. Field names compare in any letter case.

#include "platform/string_list.h"

#include <string>
#include <string_view>
#include <vector>

namespace mime {

struct TMimeField {
    std::string name;   // as sent
    std::string value;  // unfolded; untrusted bytes, encoded words not decoded
};

// The fields of Header, the bytes of a header up to the empty line that ends
// it (what follows that line is not read). Lines end in CR LF or LF; a line
// that is neither a field nor a continuation is skipped, and so is a
// continuation with no field before it.
std::vector<TMimeField> ParseHeaderFields(std::string_view Header);

// The value of the last field called Name in Fields; empty when there is none.
std::string FieldValue(const std::vector<TMimeField>& Fields, std::string_view Name);

// Which of several fields of one name counts.
enum class TFieldPick { First, Last };

// The value of the last (or first) field called Name in Header, the header
// lines without their CR LF as the message record holds them, up to the
// first empty line. Empty when there is no such field.
std::string UnfoldedField(const TExStringList& Header, std::string_view Name, TFieldPick Pick = TFieldPick::Last);

// True when A and B are equal in ASCII letter case.
bool SameName(std::string_view A, std::string_view B);

// Text without the blanks, CRs and LFs around it.
std::string_view Trimmed(std::string_view Text);

// Text with its ASCII capitals made small; other bytes as they are.
std::string AsciiLower(std::string_view Text);

}  // namespace mime
