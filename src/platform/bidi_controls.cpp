#include "platform/bidi_controls.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::string_view kFsi = "\xE2\x81\xA8";  // U+2068
constexpr std::string_view kPdi = "\xE2\x81\xA9";  // U+2069
constexpr std::string_view kPdf = "\xE2\x80\xAC";  // U+202C

}  // namespace

TBidiControl BidiControlAt(std::string_view Text, std::size_t& Length)
{
    Length = 0;
    if (Text.size() >= 2 && Text[0] == '\xD8' && Text[1] == '\x9C') {  // U+061C ALM
        Length = 2;
        return TBidiControl::Mark;
    }
    if (Text.size() < 3 || Text[0] != '\xE2')
        return TBidiControl::None;
    const auto last = static_cast<unsigned char>(Text[2]);
    TBidiControl control = TBidiControl::None;
    if (Text[1] == '\x80') {
        if (last == 0x8E || last == 0x8F)  // U+200E LRM, U+200F RLM
            control = TBidiControl::Mark;
        else if (last == 0xAC)  // U+202C PDF
            control = TBidiControl::PopEmbedding;
        else if (last >= 0xAA && last <= 0xAE)  // U+202A LRE, RLE, -, LRO, RLO
            control = TBidiControl::Embedding;
    } else if (Text[1] == '\x81') {
        if (last >= 0xA6 && last <= 0xA8)  // U+2066 LRI, RLI, FSI
            control = TBidiControl::Isolate;
        else if (last == 0xA9)  // U+2069 PDI
            control = TBidiControl::PopIsolate;
    }
    if (control != TBidiControl::None)
        Length = 3;
    return control;
}

std::string IsolatedBidiText(std::string_view Text)
{
    std::string out;
    std::vector<TBidiControl> open;  // Embedding or Isolate, innermost last
    bool any = false;
    for (std::size_t p = 0; p < Text.size();) {
        std::size_t length = 0;
        const TBidiControl control = BidiControlAt(Text.substr(p), length);
        if (control == TBidiControl::None) {
            out += Text[p++];
            continue;
        }
        any = true;
        const std::string_view bytes = Text.substr(p, length);
        p += length;
        switch (control) {
        case TBidiControl::Embedding:
        case TBidiControl::Isolate:
            open.push_back(control);
            out += bytes;
            break;
        case TBidiControl::PopEmbedding:
            // Within an isolate a PDF closes only embeddings opened inside it.
            if (!open.empty() && open.back() == TBidiControl::Embedding) {
                open.pop_back();
                out += bytes;
            }
            break;
        case TBidiControl::PopIsolate:
            // A PDI closes the innermost open isolate and every embedding in
            // it; one with no isolate open would close ours.
            if (std::find(open.begin(), open.end(), TBidiControl::Isolate) != open.end()) {
                while (open.back() != TBidiControl::Isolate)
                    open.pop_back();
                open.pop_back();
                out += bytes;
            }
            break;
        default:
            out += bytes;
            break;
        }
    }
    if (!any)
        return out;
    for (auto left = open.rbegin(); left != open.rend(); ++left)
        out += *left == TBidiControl::Isolate ? kPdi : kPdf;
    return std::string(kFsi) + out + std::string(kPdi);
}
