/*
 * Turns MIME charset names, and the bytes sent in them, into UTF-8 appended to an output string.
 * CharsetName checks and lower-cases a name as sent; FamilyOf then sorts it by exact match into
 * families decoded in-process or through fixed iconv converters, and any other name goes to a
 * per-thread cache of iconv converters keyed by that name. IsIso2022Jp, IsUtf8, AppendCharset and
 * KnownCharset compare exactly, so they expect names as CharsetName returns them.
 */
#include "jconv/charset_decoder.h"

#include "platform/iconv_converter.h"
#include "jconv/jis_to_utf8.h"
#include "jconv/utf8_text.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace jconv {

namespace {

enum class Family { Iso2022Jp, Utf8, Ascii, Cp932, EucJp, Other };

template <std::size_t N>
bool OneOf(std::string_view Name, const std::array<std::string_view, N>& Names)
{
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

// The lists are checked in order with exact byte comparison, so "UTF-8" with capitals matches
// nothing and lands in Other.
Family FamilyOf(std::string_view Name)
{
    static constexpr std::array<std::string_view, 3> kIso2022Jp = {"iso-2022-jp", "csiso2022jp", "iso-2022-jp-ms"};
    static constexpr std::array<std::string_view, 2> kUtf8 = {"utf-8", "utf8"};
    static constexpr std::array<std::string_view, 5> kAscii = {"us-ascii", "ascii", "ansi_x3.4-1968", "us",
                                                                "csascii"};
    static constexpr std::array<std::string_view, 10> kCp932 = {
        "shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "csshiftjis", "cp932", "windows-31j", "ms932",
        "x-ms-cp932"};
    static constexpr std::array<std::string_view, 4> kEucJp = {"euc-jp", "eucjp", "x-euc-jp",
                                                               "cseucpkdfmtjapanese"};
    if (OneOf(Name, kIso2022Jp))
        return Family::Iso2022Jp;
    if (OneOf(Name, kUtf8))
        return Family::Utf8;
    if (OneOf(Name, kAscii))
        return Family::Ascii;
    if (OneOf(Name, kCp932))
        return Family::Cp932;
    if (OneOf(Name, kEucJp))
        return Family::EucJp;
    return Family::Other;
}

// iconv converters of this thread by charset name, the ones iconv refused
// included, so that a name is tried once. Mail can name any number of
// charsets: the cache is emptied when it grows large.
IconvToUtf8& Converter(std::string_view Name)
{
    thread_local std::vector<std::pair<std::string, std::unique_ptr<IconvToUtf8>>> cache;
    for (auto& [name, converter] : cache)
        if (name == Name)
            return *converter;
    // Clearing destroys every cached converter, so a reference from an earlier call must not be
    // kept across a later call.
    if (cache.size() >= 32)
        cache.clear();
    const std::string name(Name);
    // A converter that iconv refused is cached too, so its Usable() answers later lookups of the
    // same name.
    cache.emplace_back(name, std::make_unique<IconvToUtf8>(name.c_str()));
    return *cache.back().second;
}

}  // namespace

std::string CharsetName(std::string_view Sent)
{
    // RFC 2231 puts the language after a '*'.
    Sent = Sent.substr(0, Sent.find('*'));
    // Example: "UTF-8*ja" becomes "utf-8"; "*ja" leaves nothing and gives empty, as does a name
    // over 40 bytes.
    if (Sent.empty() || Sent.size() > 40)
        return {};
    std::string name;
    name.reserve(Sent.size());
    for (const char c : Sent) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
        // Nothing else: a '/' would hand iconv a conversion option.
        if (!letter && !other)
            return {};
        // Only letters reach the OR, and setting bit 0x20 on an ASCII capital gives its lower
        // case.
        name.push_back(letter ? static_cast<char>(c | 0x20) : c);
    }
    return name;
}

bool IsIso2022Jp(std::string_view Name)
{
    return FamilyOf(Name) == Family::Iso2022Jp;
}

bool IsUtf8(std::string_view Name)
{
    return FamilyOf(Name) == Family::Utf8;
}

bool AppendCharset(std::string_view Name, std::string_view Bytes, std::string& Out)
{
    switch (FamilyOf(Name)) {
    case Family::Iso2022Jp:
        AppendJisAsUtf8(Bytes, Out);
        return true;
    case Family::Utf8:
        AppendUtf8Repaired(Out, Bytes);
        return true;
    case Family::Ascii:
        // Each byte of 0x80 or more becomes one U+FFFD, so "a\xE9" gives "a" and then U+FFFD.
        for (const char c : Bytes) {
            if (static_cast<unsigned char>(c) < 0x80)
                Out.push_back(c);
            else
                Out.append(kReplacementUtf8);
        }
        return true;
    case Family::Cp932:
        Converter("CP932").AppendConverted(Bytes, Out);
        return true;
    case Family::EucJp:
        // The NEC and IBM extensions only where plain EUC-JP has no character.
        if (!Converter("EUC-JP").AppendExact(Bytes, Out))
            Converter("EUC-JP-MS").AppendConverted(Bytes, Out);
        return true;
    case Family::Other:
        break;
    }
    // No family list holds the empty name, so it is refused here before reaching iconv.
    if (Name.empty())
        return false;
    IconvToUtf8& converter = Converter(Name);
    // Nothing has been appended yet, so a false return leaves Out as it was.
    if (!converter.Usable())
        return false;
    converter.AppendConverted(Bytes, Out);
    return true;
}

bool KnownCharset(std::string_view Name)
{
    if (Name.empty())
        return false;
    // Named families answer without iconv; any other name opens and caches a converter on first
    // use.
    return FamilyOf(Name) != Family::Other || Converter(Name).Usable();
}

}  // namespace jconv
