/*
 * Turns POP3 text into the LF-ended form a Maildir file holds, either from lines already split, or
 * from whole text in which each CR LF pair loses its CR.
 */
#include "mailbox/line_ends.h"

namespace mailbox {

std::string LinesAsLfText(const std::vector<std::string>& Lines)
{
    // One byte per line is added for its LF, so the text is allocated once.
    std::size_t size = 0;
    for (const auto& line : Lines)
        size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const auto& line : Lines) {
        // A line captured with its CR still on it loses the CR only.
        const std::string_view bare =
            line.ends_with('\r') ? std::string_view(line).substr(0, line.size() - 1) : std::string_view(line);
        text.append(bare).push_back('\n');
    }
    return text;
}

std::string CrlfToLf(std::string_view Text)
{
    std::string text;
    text.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        // A CR is skipped only when an LF follows it, and that LF is copied on the next pass.
        if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
            continue;
        text.push_back(Text[i]);
    }
    return text;
}

}  // namespace mailbox
