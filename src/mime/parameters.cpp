#include "mime/parameters.h"

#include "mime/charset_text.h"
#include "mime/encoded_words.h"
#include "mime/header_fields.h"
#include "platform/hex_digit.h"

#include <algorithm>
#include <vector>

namespace mime {

namespace {

// The field split at the semicolons that stand outside quoted strings; the
// first piece is the field's own value (the type), not a parameter.
std::vector<std::string_view> SplitParameters(std::string_view Field)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < Field.size(); ++i) {
        const char c = Field[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            pieces.push_back(Field.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(Field.substr(start));
    return pieces;
}

// A value as written: a quoted string loses its quotes and the escapes of a
// quote or a backslash (an unclosed one runs to the end), anything else is
// taken trimmed. Other backslashes stay: Windows mailers quote paths.
std::string Unquote(std::string_view Value)
{
    Value = Trimmed(Value);
    if (Value.empty() || Value.front() != '"')
        return std::string(Value);
    std::string out;
    for (std::size_t i = 1; i < Value.size(); ++i) {
        if (Value[i] == '"')
            break;
        if (Value[i] == '\\' && i + 1 < Value.size() && (Value[i + 1] == '"' || Value[i + 1] == '\\'))
            ++i;
        out += Value[i];
    }
    return out;
}

std::string PercentDecode(std::string_view Text)
{
    std::string out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '%' && i + 2 < Text.size()) {
            const int high = HexDigitValue(Text[i + 1]);
            const int low = HexDigitValue(Text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += Text[i];
    }
    return out;
}

// One "attribute=value" of the field, its attribute split into the name,
// the continuation number and the extended mark.
struct TPiece {
    std::string name;       // lower case
    int section = -1;       // -1: no continuation number
    bool extended = false;  // "*" at the end: charset'language' and % escapes
    std::string value;      // unquoted, escapes not yet decoded
};

std::optional<TPiece> ParsePiece(std::string_view Text)
{
    const std::size_t equals = Text.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view attribute = Trimmed(Text.substr(0, equals));
    TPiece piece;
    if (!attribute.empty() && attribute.back() == '*') {
        piece.extended = true;
        attribute.remove_suffix(1);
    }
    if (const std::size_t star = attribute.find('*'); star != std::string_view::npos) {
        const std::string_view digits = attribute.substr(star + 1);
        if (digits.empty() || digits.size() > 4
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        piece.section = std::stoi(std::string(digits));
        attribute = attribute.substr(0, star);
    }
    if (attribute.empty())
        return std::nullopt;
    piece.name = AsciiLower(attribute);
    piece.value = Unquote(Text.substr(equals + 1));
    return piece;
}

// The extended form: the charset before the first quote of its first
// piece; the language after it is not needed.
std::string TakeCharset(std::string& Value)
{
    const std::size_t first = Value.find('\'');
    if (first == std::string::npos)
        return {};
    const std::size_t second = Value.find('\'', first + 1);
    if (second == std::string::npos)
        return {};
    std::string charset = Value.substr(0, first);
    Value.erase(0, second + 1);
    return charset;
}

std::string PlainText(const std::string& Value, TParameterText As)
{
    return As == TParameterText::Bytes ? Value : DecodeEncodedWords(Value);
}

std::string ExtendedText(std::vector<const TPiece*> Pieces, TParameterText As)
{
    std::stable_sort(Pieces.begin(), Pieces.end(),
                     [](const TPiece* a, const TPiece* b) { return a->section < b->section; });
    std::string first = Pieces.front()->value;
    const std::string charset = Pieces.front()->extended ? TakeCharset(first) : std::string();
    std::string bytes;
    bool anyExtended = false;
    for (const TPiece* piece : Pieces) {
        const std::string& value = piece == Pieces.front() ? first : piece->value;
        bytes += piece->extended ? PercentDecode(value) : value;
        anyExtended = anyExtended || piece->extended;
    }
    if (As == TParameterText::Bytes)
        return bytes;
    if (!charset.empty())
        return CharsetTextToUtf8(bytes, charset);
    return anyExtended ? RawTextToUtf8(bytes) : DecodeEncodedWords(bytes);
}

}  // namespace

std::optional<std::string> MimeParameter(std::string_view FieldValue, std::string_view Name, TParameterText As)
{
    const std::string wanted = AsciiLower(Name);
    std::vector<TPiece> pieces;
    const std::vector<std::string_view> split = SplitParameters(FieldValue);
    for (std::size_t i = 1; i < split.size(); ++i) {
        if (auto piece = ParsePiece(split[i]); piece && piece->name == wanted)
            pieces.push_back(*std::move(piece));
    }

    std::vector<const TPiece*> extended;  // "name*" and "name*N", "name*N*"
    const TPiece* plain = nullptr;
    for (const TPiece& piece : pieces) {
        if (piece.section >= 0 || piece.extended)
            extended.push_back(&piece);
        else if (plain == nullptr)
            plain = &piece;
    }
    if (!extended.empty())
        return ExtendedText(std::move(extended), As);
    if (plain != nullptr)
        return PlainText(plain->value, As);
    return std::nullopt;
}

}  // namespace mime
