/*
 * Undoes a body's transfer encoding. Base64 and uuencode go through the platform stream decoder,
 * and any other name returns the body unchanged. Quoted-printable is decoded here one line at a
 * time: each line loses its trailing blanks and soft break, its =XX escapes are decoded, and its
 * line end is kept as sent unless the break was soft.
 */
#include "mime/transfer_encoding.h"

#include "mime/header_fields.h"
#include "platform/hex_digit.h"
#include "platform/uu_processor.h"

#include <sstream>

namespace mime {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The platform codec, so that a part reads exactly as its saved file.
std::string DecodeWithCodec(std::string_view Text, TUUMethod Method)
{
    // Finish runs after Feed and before the string is taken, so whatever the decoder emits at its
    // end is in the result.
    std::ostringstream out;
    TUUBlockDecoder decoder(Method, out);
    decoder.Feed(Text);
    decoder.Finish();
    return std::move(out).str();
}

// One line of quoted-printable text without its line end; true when it ends
// in a soft line break.
bool AppendQuotedPrintableLine(std::string_view Line, std::string& Out)
{
    // Blanks go first, so "abc= \t" still counts as a soft break.
    while (!Line.empty() && Blank(Line.back()))
        Line.remove_suffix(1);
    const bool soft = !Line.empty() && Line.back() == '=';
    if (soft)
        Line.remove_suffix(1);
    for (std::size_t i = 0; i < Line.size(); ++i) {
        // Needs two characters after the '=': "=41" gives 'A' (4*16+1 = 65), while "=4" at the end
        // of a line stays as sent.
        if (Line[i] == '=' && i + 2 < Line.size() && HexDigitValue(Line[i + 1]) >= 0
            && HexDigitValue(Line[i + 2]) >= 0) {
            Out.push_back(static_cast<char>(HexDigitValue(Line[i + 1]) * 16 + HexDigitValue(Line[i + 2])));
            i += 2;
        } else {
            Out.push_back(Line[i]);
        }
    }
    return soft;
}

}  // namespace

std::string DecodeBase64(std::string_view Text)
{
    return DecodeWithCodec(Text, uuMime);
}

std::string DecodeQuotedPrintable(std::string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    while (!Text.empty()) {
        const std::size_t lf = Text.find('\n');
        std::string_view line = Text.substr(0, lf);
        std::string_view lineEnd;
        if (lf != std::string_view::npos) {
            const bool cr = !line.empty() && line.back() == '\r';
            if (cr)
                line.remove_suffix(1);
            // The CR LF or lone LF, cut from Text so it is appended exactly as sent; a last line
            // without LF has none.
            lineEnd = Text.substr(line.size(), lf + 1 - line.size());
        }
        Text.remove_prefix(line.size() + lineEnd.size());
        if (!AppendQuotedPrintableLine(line, out))
            out.append(lineEnd);
    }
    return out;
}

std::string DecodeTransferEncoding(std::string_view Body, std::string_view Encoding)
{
    // Trimmed and lowered, so " Base64 " matches.
    const std::string name = AsciiLower(Trimmed(Encoding));
    if (name == "base64")
        return DecodeBase64(Body);
    if (name == "quoted-printable")
        return DecodeQuotedPrintable(Body);
    if (name == "x-uuencode" || name == "uuencode" || name == "x-uue")
        return DecodeWithCodec(Body, uuCode);
    return std::string(Body);
}

}  // namespace mime
