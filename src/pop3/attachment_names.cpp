#include "pop3/attachment_names.h"

#include "mime/charset_text.h"
#include "platform/bidi_controls.h"
#include "platform/utf8.h"
#include "pop3/pop3_client.h"

#include <map>
#include <sys/stat.h>

namespace {

constexpr std::size_t kMaxKeptExtension = 32;
constexpr std::string_view kFallbackName = "text.tmp";

bool IsUtf8Trail(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length in bytes of the UTF-8 character that starts at Name[i] (valid text).
std::size_t CharLength(std::string_view Name, std::size_t i)
{
    std::size_t length = 1;
    while (i + length < Name.size() && IsUtf8Trail(static_cast<unsigned char>(Name[i + length])))
        ++length;
    return length;
}

// C0 controls, DEL and the C1 controls U+0080..U+009F (UTF-8 C2 80..C2 9F).
bool IsControl(std::string_view Char)
{
    const auto c = static_cast<unsigned char>(Char[0]);
    if (Char.size() == 1)
        return c < 0x20 || c == 0x7F;
    return Char.size() == 2 && c == 0xC2 && static_cast<unsigned char>(Char[1]) < 0xA0;
}

// A bidirectional control would make the name read in another order than
// its bytes' ("invoice<RLO>fdp.exe" shows as "invoiceexe.pdf").
bool IsBidiControl(std::string_view Char)
{
    std::size_t length = 0;
    return BidiControlAt(Char, length) != TBidiControl::None && length == Char.size();
}

// The longest prefix of Text of at most Limit bytes that splits no character.
std::string_view CharPrefix(std::string_view Text, std::size_t Limit)
{
    std::size_t end = 0;
    while (end < Text.size()) {
        const std::size_t next = end + CharLength(Text, end);
        if (next > Limit)
            break;
        end = next;
    }
    return Text.substr(0, end);
}

std::string Shorten(const std::string& Name)
{
    const std::size_t dot = Name.rfind('.');  // '.' is never part of a longer UTF-8 character
    const bool keepExtension = dot != std::string::npos && dot > 0 && Name.size() - dot <= kMaxKeptExtension;
    const std::string_view extension = keepExtension ? std::string_view(Name).substr(dot) : std::string_view();
    const std::string_view stem = std::string_view(Name).substr(0, keepExtension ? dot : Name.size());
    std::string out(CharPrefix(stem, kMaxAttachmentName - extension.size()));
    out += extension;
    return out;
}

// The name as UTF-8 text; in a file name a byte that no reading allows
// becomes '_' rather than U+FFFD.
std::string NameText(std::string_view Name)
{
    if (IsValidUtf8(Name))
        return std::string(Name);
    const std::string read = mime::RawTextToUtf8(Name);
    std::string text;
    text.reserve(read.size());
    for (std::size_t p = 0; p < read.size();) {
        if (std::string_view(read).substr(p, kReplacementUtf8.size()) == kReplacementUtf8) {
            text += '_';
            p += kReplacementUtf8.size();
        } else {
            text += read[p++];
        }
    }
    return text;
}

}  // namespace

std::string SafeAttachmentName(std::string_view Name)
{
    const std::string text = NameText(Name);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view character = std::string_view(text).substr(i, CharLength(text, i));
        if (character == "/" || character == "\\")
            out.clear();  // keep only the last path component
        else if (IsControl(character) || IsBidiControl(character))
            out += '_';
        else
            out += character;
        i += character.size();
    }
    // A leading dot would hide the file, or name the directory itself.
    for (char& c : out) {
        if (c != '.')
            break;
        c = '_';
    }
    if (out.empty())
        return std::string(kFallbackName);
    if (out.size() > kMaxAttachmentName)
        return Shorten(out);
    return out;
}

bool PathExists(const std::string& Path)
{
    struct stat info {};
    return ::lstat(Path.c_str(), &info) == 0;
}

std::string FreeFileName(const std::string& Dir, const std::string& Name)
{
    if (!PathExists(Dir + Name))
        return Name;
    const auto dot = static_cast<std::size_t>(LastPos(".", Name));
    const std::string stem = dot > 0 ? Name.substr(0, dot - 1) : Name;
    std::string extension;
    if (dot > 0)
        extension.append(".").append(Name, dot);
    const auto name = [&](int k) { return stem + "_" + std::to_string(k) + extension; };
    // Where the last search for this stem ended: thousands of parts with one
    // name would otherwise cost a square number of look-ups. The search goes
    // on after the last name found while that file exists, so the answer stays
    // the first free one unless a file was removed from the middle of the run.
    static std::map<std::string, int> lastFound;
    const std::string key = Dir + '\0' + stem + '\0' + extension;
    int k = 1;
    if (const auto last = lastFound.find(key); last != lastFound.end() && PathExists(Dir + name(last->second)))
        k = last->second + 1;
    for (;; ++k) {
        std::string candidate = name(k);
        if (!PathExists(Dir + candidate)) {
            lastFound[key] = k;
            return candidate;
        }
    }
}
