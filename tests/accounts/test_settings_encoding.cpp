#include "accounts/settings.h"
#include "accounts/settings_text.h"

#include "settings_file_fixture.h"

#include <gtest/gtest.h>

#include <vector>

void PrintTo(const TSettingsTextWarning& w, std::ostream* os)
{
    *os << "line " << w.line << " problem " << static_cast<int>(w.problem);
}

namespace {

const std::string kKaishaSjis = "\x89\xEF\x8E\xD0";          // 会社
const std::string kKaishaUtf8 = "\xE4\xBC\x9A\xE7\xA4\xBE";  // 会社

using Problem = TSettingsTextProblem;

struct EncodingCase {
    const char* name;
    std::string file;  // with "@" for the name line's value
    TSettingsEncoding encoding;
    std::string hostName;  // internal text
    std::vector<TSettingsTextWarning> warnings;
};

void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsEncoding : public SettingsFileFixture, public ::testing::WithParamInterface<EncodingCase> {};

// The account name is on line 3 and in the heading of line 4.
std::string AccountFile(const std::string& name, const std::string& start = "")
{
    return start + "[SetInfo]\ncount=1\nhost1=" + name + "\n[" + name + "]\nhost_pop=pop.example\n";
}

TEST_P(SettingsEncoding, DecidesTheEncodingAndSaysWhatDidNotDecode)
{
    const EncodingCase& c = GetParam();
    Write(c.file);
    Thostdata hosts;
    Tinidata names;
    HostData = &hosts;
    IniData = &names;
    ASSERT_TRUE(LoadSettings(path_));
    HostData = nullptr;
    IniData = nullptr;

    EXPECT_EQ(names.encoding, c.encoding);
    EXPECT_EQ(names.hostNames[1], c.hostName);
    EXPECT_EQ(hosts.hosts[1].popServer, "pop.example") << "the section is found under the decoded name";
    EXPECT_EQ(names.textWarnings, c.warnings);
}

// ﾃｱ in Shift-JIS is C3 B1, which is also ñ in UTF-8.
const std::string kTeaSjis = "\xC3\xB1";

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsEncoding,
    ::testing::Values(
        EncodingCase{"AsciiOnlyIsUtf8", AccountFile("work"), TSettingsEncoding::Utf8, "work", {}},
        EncodingCase{"Utf8", AccountFile(kKaishaUtf8), TSettingsEncoding::Utf8, kKaishaSjis, {}},
        EncodingCase{"Utf8WithMark", AccountFile(kKaishaUtf8, "\xEF\xBB\xBF"), TSettingsEncoding::Utf8Bom,
                     kKaishaSjis, {}},
        EncodingCase{"ShiftJis", AccountFile(kKaishaSjis), TSettingsEncoding::ShiftJis, kKaishaSjis, {}},
        // ゾ is 83 5D in Shift-JIS: its second byte is ']'.
        EncodingCase{"BracketByteInsideAName", AccountFile("\xE3\x82\xBE\xE3\x83\xBC\xE3\x83\xB3"),
                     TSettingsEncoding::Utf8, "\x83\x5D\x81\x5B\x83\x93", {}},
        // Valid in both: UTF-8 wins, and ñ, which Shift-JIS lacks, is named.
        EncodingCase{"ShiftJisThatIsAlsoUtf8", AccountFile(kTeaSjis), TSettingsEncoding::Utf8, "?",
                     {{3, Problem::NotInShiftJis}, {4, Problem::NotInShiftJis}}},
        EncodingCase{"CharacterShiftJisLacks", AccountFile("\xF0\x9F\x93\xAE" + kKaishaUtf8),
                     TSettingsEncoding::Utf8, "?" + kKaishaSjis,
                     {{3, Problem::NotInShiftJis}, {4, Problem::NotInShiftJis}}},
        // Edited in two editors: read as Shift-JIS, the UTF-8 line is named.
        EncodingCase{"Mixed", "; " + kKaishaSjis + "\n" + AccountFile(kKaishaUtf8), TSettingsEncoding::ShiftJis,
                     kKaishaUtf8, {{4, Problem::Utf8InShiftJis}, {5, Problem::Utf8InShiftJis}}},
        EncodingCase{"BrokenShiftJis", "[SetInfo]\ncount=1\nhost1=a\xFD" "b\n[a\xFD" "b]\nhost_pop=pop.example\n",
                     TSettingsEncoding::ShiftJis, "a\xFD" "b",
                     {{3, Problem::Undecodable}, {4, Problem::Undecodable}}},
        EncodingCase{"BrokenUtf8AfterMark", AccountFile("a\xFF" "b", "\xEF\xBB\xBF"), TSettingsEncoding::Utf8Bom,
                     "a?b", {{3, Problem::Undecodable}, {4, Problem::Undecodable}}},
        EncodingCase{"CommentsAreNotChecked", "; \xF0\x9F\x93\xAE\n" + AccountFile("work"),
                     TSettingsEncoding::Utf8, "work", {}}),
    [](const auto& param) { return std::string(param.param.name); });

// The boundaries of well-formed UTF-8 decide the encoding.
TEST(SettingsEncodingRule, OnlyWellFormedUtf8IsUtf8)
{
    struct Row {
        const char* bytes;
        TSettingsEncoding expected;
    };
    const Row rows[] = {
        {"", TSettingsEncoding::Utf8},
        {"\xEF\xBB\xBF", TSettingsEncoding::Utf8Bom},
        {"\xEF\xBB\xBF\x89\xEF", TSettingsEncoding::Utf8Bom},   // the mark decides, whatever follows
        {"\xC2\x80", TSettingsEncoding::Utf8},                   // U+0080
        {"\xF4\x8F\xBF\xBF", TSettingsEncoding::Utf8},           // U+10FFFF
        {"\xC0\xAF", TSettingsEncoding::ShiftJis},               // overlong '/'
        {"\xE0\x80\xAF", TSettingsEncoding::ShiftJis},           // overlong '/'
        {"\xED\xA0\x80", TSettingsEncoding::ShiftJis},           // a surrogate
        {"\xF4\x90\x80\x80", TSettingsEncoding::ShiftJis},       // above U+10FFFF
        {"\xE4\xBC", TSettingsEncoding::ShiftJis},               // cut short
        {"\xB1", TSettingsEncoding::ShiftJis},                   // ｱ alone
    };
    for (const Row& row : rows)
        EXPECT_EQ(DetectSettingsEncoding(row.bytes), row.expected) << ::testing::PrintToString(std::string(row.bytes));
}

}  // namespace
