/*
 * Turns the header of a stored message into the date, sender, address and subject shown in a list.
 * SummarizeHeader parses the fields, converts Date with ParseMailDate, and decodes From and
 * Subject. SenderToShow and SenderAddress split the decoded From value, and ListCell makes each
 * value a tab-free cell. The date parser splits on blanks and commas, reads day, month, year and
 * time by position, and subtracts the zone offset from the UTC result of timegm.
 */
#include "mailbox/message_summary.h"

#include "jconv/utf8_text.h"
#include "mime/encoded_words.h"
#include "mime/header_fields.h"

#include <array>
#include <cctype>
#include <ctime>
#include <vector>

namespace mailbox {

namespace {

// Commas count as separators, so "Tue, 1" comes out as the words "Tue" and "1".
std::vector<std::string_view> Words(std::string_view Text)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < Text.size()) {
        while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t' || Text[i] == ',' || Text[i] == '\r' || Text[i] == '\n'))
            ++i;
        const std::size_t start = i;
        while (i < Text.size() && !(Text[i] == ' ' || Text[i] == '\t' || Text[i] == ',' || Text[i] == '\r' || Text[i] == '\n'))
            ++i;
        if (i > start)
            words.push_back(Text.substr(start, i - start));
    }
    return words;
}

std::optional<int> Number(std::string_view Text)
{
    // At most nine digits are accepted, so the value cannot overflow an int.
    if (Text.empty() || Text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<int> MonthIndex(std::string_view Text)
{
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    if (Text.size() < 3)
        return std::nullopt;
    const std::string lower = mime::AsciiLower(Text.substr(0, 3));
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (lower == kMonths[i])
            return static_cast<int>(i);
    return std::nullopt;
}

// The zone's offset east of UTC in seconds; unknown zones count as UTC, as
// RFC 5322 says of the obsolete military letters.
int ZoneOffset(std::string_view Zone)
{
    if (Zone.size() == 5 && (Zone[0] == '+' || Zone[0] == '-')) {
        const auto digits = Number(Zone.substr(1));
        if (!digits)
            return 0;
        // For example, "-0530" has digits 530, giving 5*3600 + 30*60 = 19800, which is returned as
        // -19800.
        const int seconds = (*digits / 100) * 3600 + (*digits % 100) * 60;
        return Zone[0] == '-' ? -seconds : seconds;
    }
    static constexpr std::array<std::pair<std::string_view, int>, 9> kNamed = {
        {{"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}, {"jst", 9}}};
    const std::string lower = mime::AsciiLower(Zone);
    for (const auto& [name, hours] : kNamed)
        if (lower == name)
            return hours * 3600;
    return 0;
}

}  // namespace

std::optional<std::int64_t> ParseMailDate(std::string_view Text)
{
    auto words = Words(Text);
    // A leading day name ("Tue" or "Tue,").
    if (!words.empty() && !words[0].empty() && std::isalpha(static_cast<unsigned char>(words[0][0])))
        words.erase(words.begin());
    if (words.size() < 4)
        return std::nullopt;
    const auto day = Number(words[0]);
    const auto month = MonthIndex(words[1]);
    auto year = Number(words[2]);
    if (!day || !month || !year || *day < 1 || *day > 31)
        return std::nullopt;
    // "03" becomes 2003 and "99" becomes 1999; a three-digit year such as 103 becomes 2003.
    if (words[2].size() == 2)
        *year += *year < 50 ? 2000 : 1900;
    else if (words[2].size() == 3)
        *year += 1900;
    const std::string_view time = words[3];
    const auto hour = Number(time.substr(0, time.find(':')));
    // Requiring ':' at index 2 means the hour has exactly two digits.
    if (!hour || time.size() < 5 || time[2] != ':' || *hour > 23)
        return std::nullopt;
    const auto minute = Number(time.substr(3, 2));
    std::optional<int> second = 0;
    // Only "HH:MM" or "HH:MM:SS" is read; a second of 60 is let through for a leap second.
    if (time.size() > 5)
        second = time.size() == 8 && time[5] == ':' ? Number(time.substr(6, 2)) : std::nullopt;
    if (!minute || !second || *minute > 59 || *second > 60)
        return std::nullopt;
    std::tm broken{};
    broken.tm_year = *year - 1900;
    broken.tm_mon = *month;
    broken.tm_mday = *day;
    broken.tm_hour = *hour;
    broken.tm_min = *minute;
    broken.tm_sec = *second;
    const std::int64_t utc = ::timegm(&broken);
    // For example, "Tue, 1 Jul 2003 10:52:37 +0200": the day name is dropped, timegm gives
    // 10:52:37 UTC, and 7200 is subtracted. Without a zone word the time counts as UTC.
    return utc - (words.size() > 4 ? ZoneOffset(words[4]) : 0);
}

std::string SenderToShow(std::string_view DecodedFrom)
{
    const std::string_view from = mime::Trimmed(DecodedFrom);
    // The last '<' is taken, so a display name that itself holds '<' still leaves the bracketed
    // address.
    const auto open = from.rfind('<');
    if (open == std::string_view::npos)
        return std::string(from);
    std::string_view name = mime::Trimmed(from.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    if (!name.empty())
        return std::string(name);
    // An empty or quoted-empty ("") display name falls back to the address.
    return SenderAddress(from);
}

std::string SenderAddress(std::string_view DecodedFrom)
{
    const std::string_view from = mime::Trimmed(DecodedFrom);
    const auto open = from.rfind('<');
    if (open == std::string_view::npos) {
        // "taro@example.jp (Taro)": the address is the first word.
        const std::string_view word = from.substr(0, from.find_first_of(" \t("));
        return word.find('@') != std::string_view::npos ? std::string(word) : std::string();
    }
    // With no '>', everything after '<' is taken as the address.
    const auto close = from.find('>', open);
    return std::string(mime::Trimmed(
        from.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1)));
}

namespace {

// One cell of a list: a tab would split a tab-separated line.
std::string ListCell(std::string_view Decoded)
{
    std::string cell = jconv::PrintableLine(Decoded);
    for (char& c : cell)
        if (c == '\t')
            c = ' ';
    return cell;
}

}  // namespace

TMessageSummary SummarizeHeader(std::string_view Header)
{
    const auto fields = mime::ParseHeaderFields(Header);
    TMessageSummary summary;
    // A missing or unreadable Date becomes 0.
    summary.date = ParseMailDate(mime::FieldValue(fields, "Date")).value_or(0);
    const std::string from = mime::DecodeEncodedWords(mime::FieldValue(fields, "From"));
    summary.sender = ListCell(SenderToShow(from));
    summary.address = ListCell(SenderAddress(from));
    summary.subject = ListCell(mime::DecodeEncodedWords(mime::FieldValue(fields, "Subject")));
    return summary;
}

}  // namespace mailbox
