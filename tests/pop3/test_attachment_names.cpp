// Attachment names come from mail: whatever they say, the file stays in the
// attachment directory.

#include "pop3/attachment_names.h"
#include "pop3/pop3_client.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* label;
    std::string from;
    std::string expected;
};

// Google Test finds this overload by argument lookup, so a failing row prints only its label
// rather than dumping the raw bytes of its strings.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

// The fixture holds nothing: each row given to INSTANTIATE_TEST_SUITE_P below runs the single test
// once, with that row as GetParam().
class SafeAttachmentNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeAttachmentNameTest, GivesAPlainNameInsideTheDirectory)
{
    // The comparison is exact, so each row fixes the precise replacement: '_' for each dropped
    // byte or character, and "text.tmp" when no name is left.
    EXPECT_EQ(SafeAttachmentName(GetParam().from), GetParam().expected);
}

// "表" in Shift-JIS is 0x95 0x5C: its second byte is '\'. Its UTF-8 form.
const std::string kHyouSjis = "\x95\x5C";
// kHyou is three bytes long, and the long-name test below counts on that width when it checks that
// whole characters are kept.
const std::string kHyou = "\xE8\xA1\xA8";
// "ソ" is 0x83 0x5C in Shift-JIS.
const std::string kSoSjis = "\x83\x5C";
// kSo is what kSoSjis must come out as, so a trail byte equal to '\' is read as part of the
// character and not as a separator.
const std::string kSo = "\xE3\x82\xBD";

// Traced rows: "../../.bashrc" loses every directory part, leaving ".bashrc", whose leading dot
// becomes '_', giving "_bashrc". "dir/" has nothing after its last separator, so it falls back to
// "text.tmp", as the empty name does. "a/.." keeps "..", whose two dots become "__". The name
// generator uses each label as a test name, so labels must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeAttachmentNameTest,
    ::testing::Values(
        NameCase{"plain", "report.pdf", "report.pdf"},
        NameCase{"utf8_kept", kHyou + ".txt", kHyou + ".txt"},
        NameCase{"dotfile_is_not_hidden", ".bash_profile", "_bash_profile"},
        NameCase{"every_leading_dot", "...x", "___x"},
        NameCase{"inner_dots_kept", "a..b.txt", "a..b.txt"},
        NameCase{"parent_dirs", "../../.bashrc", "_bashrc"},
        NameCase{"absolute", "/etc/passwd", "passwd"},
        NameCase{"subdir", "a/b", "b"},
        NameCase{"backslash_dirs", "..\\..\\boot.ini", "boot.ini"},
        NameCase{"trailing_slash", "dir/", "text.tmp"},
        NameCase{"dot", ".", "_"},
        NameCase{"dotdot", "..", "__"},
        NameCase{"dir_then_dotdot", "a/..", "__"},
        NameCase{"empty", "", "text.tmp"},
        NameCase{"control_bytes", std::string("a\x01\tb\x7f\r\n.txt"), "a__b___.txt"},
        NameCase{"nul_byte", std::string("a\0b.txt", 7), "a_b.txt"},
        NameCase{"c1_control", "a\xC2\x85" "b\xC2\xA0.txt", "a_b\xC2\xA0.txt"},
        NameCase{"sjis_read_as_sjis", kHyouSjis + ".txt", kHyou + ".txt"},
        NameCase{"sjis_trail_backslash_is_no_separator", kSoSjis + "\x83\x74\x83\x67.txt",
                 kSo + "\xE3\x83\x95\xE3\x83\x88.txt"},
        NameCase{"sjis_then_separator", kSoSjis + "\\x.txt", "x.txt"},
        NameCase{"euc_jp_read_as_euc", "\xCA\xF3.txt", "\xE5\xA0\xB1.txt"},
        NameCase{"undecodable_bytes", "a\xFF\xFE.txt", "a__.txt"},
        NameCase{"right_to_left_override", "invoice\xE2\x80\xAE" "fdp.exe", "invoice_fdp.exe"},
        NameCase{"embeddings_and_pop", "\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD.txt", "_a_b_c_.txt"},
        NameCase{"isolates", "\xE2\x81\xA6" "a\xE2\x81\xA7" "b\xE2\x81\xA8" "c\xE2\x81\xA9.txt", "_a_b_c_.txt"},
        NameCase{"marks", "a\xE2\x80\x8E" "b\xE2\x80\x8F" "c\xD8\x9C.txt", "a_b_c_.txt"},
        NameCase{"neighbours_of_the_controls_kept", "a\xE2\x80\x8D" "b\xE2\x80\xAF" "c\xE2\x81\xA5.txt",
                 "a\xE2\x80\x8D" "b\xE2\x80\xAF" "c\xE2\x81\xA5.txt"}),
    [](const auto& row) { return std::string(row.param.label); });

// 300 'x' plus ".pdf" is longer than kMaxAttachmentName, so the stem is cut to kMaxAttachmentName
// - 4 bytes and the four-byte extension is kept whole.
TEST(SafeAttachmentName, LongNameIsCutAndKeepsItsExtension)
{
    const std::string name = std::string(300, 'x') + ".pdf";
    const std::string safe = SafeAttachmentName(name);
    EXPECT_EQ(safe.size(), kMaxAttachmentName);
    // This check leaves room for a "_99999" suffix of the kind FreeFileName inserts, so a cut name
    // that collides still fits in 255 bytes.
    EXPECT_LE(safe.size() + std::string("_99999").size(), 255U) << "collision suffixes must still fit";
    EXPECT_EQ(safe, std::string(kMaxAttachmentName - 4, 'x') + ".pdf");
}

TEST(SafeAttachmentName, LongNameIsNeverCutInsideAUtf8Character)
{
    std::string stem;
    for (int i = 0; i < 100; ++i)
        stem += kHyou;  // 300 bytes
    // Prefixes of 0, 1 and 2 bytes move where the length limit falls against the three-byte
    // characters, so all three alignments are tried.
    for (const std::string& prefix : {std::string(), std::string("x"), std::string("xy")}) {
        const std::string safe = SafeAttachmentName(prefix + stem + ".txt");
        ASSERT_LE(safe.size(), kMaxAttachmentName);
        ASSERT_EQ(safe.substr(safe.size() - 4), ".txt");
        // kept is what lies between the prefix and ".txt", so it must be made only of whole kHyou
        // copies, a multiple of 3 bytes long.
        const std::string kept = safe.substr(prefix.size(), safe.size() - 4 - prefix.size());
        EXPECT_EQ(kept.size() % 3, 0U);
        for (std::size_t i = 0; i < kept.size(); i += 3)
            EXPECT_EQ(kept.substr(i, 3), kHyou);
    }
}

// Here the extension alone is longer than the limit, so the end of the extension is cut: "a." plus
// kMaxAttachmentName - 2 'e' comes to exactly kMaxAttachmentName bytes.
TEST(SafeAttachmentName, LongNameWithHugeExtensionIsCutWhole)
{
    const std::string safe = SafeAttachmentName("a." + std::string(300, 'e'));
    EXPECT_EQ(safe, "a." + std::string(kMaxAttachmentName - 2, 'e'));
}

// existing lists the files written into the directory before FreeFileName is asked to place name.
struct FreeNameCase {
    const char* label;
    std::vector<std::string> existing;
    std::string name;
    std::string expected;
};

void PrintTo(const FreeNameCase& c, std::ostream* os) { *os << c.label; }

class FreeFileNameTest : public ::testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeFileNameTest, FollowsTheCollisionRule)
{
    // Each row gets a fresh directory, so files from one row cannot make a name taken in another.
    const TempDir dir;
    for (const std::string& name : GetParam().existing)
        WriteFileBytes(dir.Path() + name, "old");
    EXPECT_EQ(FreeFileName(dir.Path(), GetParam().name), GetParam().expected);
}

// The rule these rows trace: "_N" goes before the last dot, with N counting up from 1 until the
// name is free. So "archive.tar.gz" becomes "archive.tar_1.gz", a name without a dot gets the
// suffix at its end, and ".profile" has an empty stem, giving "_1.profile".
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeFileNameTest,
    ::testing::Values(FreeNameCase{"free", {}, "report.pdf", "report.pdf"},
                      FreeNameCase{"taken", {"report.pdf"}, "report.pdf", "report_1.pdf"},
                      FreeNameCase{"two_taken", {"report.pdf", "report_1.pdf"}, "report.pdf", "report_2.pdf"},
                      FreeNameCase{"two_dots", {"archive.tar.gz"}, "archive.tar.gz", "archive.tar_1.gz"},
                      FreeNameCase{"no_dot", {"README", "README_1"}, "README", "README_2"},
                      FreeNameCase{"no_stem", {".profile"}, ".profile", "_1.profile"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(FreeFileName, ADanglingSymbolicLinkCountsAsTaken)
{
    const TempDir dir;
    // The link's target is never created, so anything that follows the link, such as
    // std::filesystem::exists, sees no file. FreeFileName must still treat the link's own entry as
    // taken.
    std::filesystem::create_symlink(dir.Path("outside") + "target", dir.Path() + "x.bin");
    EXPECT_EQ(FreeFileName(dir.Path(), "x.bin"), "x_1.bin");
}

struct LastPosCase {
    std::string sub;
    std::string s;
    int expected;
};

// The position is 1-based (".profile" gives 1), and 0 means not found or an empty sub. Matches are
// counted left to right without overlap: in "aaa" only the match at 1 counts, while in "aaaa" the
// second match starts at 3.
TEST(LastPos, FindsTheLastOccurrenceCountedWithoutOverlap)
{
    const LastPosCase cases[] = {
        {".", "archive.tar.gz", 12}, {".", "report", 0},  {".", ".profile", 1}, {"aa", "aaa", 1},
        {"aa", "aaaa", 3},           {"", "abc", 0},      {"x", "", 0},         {"ab", "abXab", 4},
    };
    for (const LastPosCase& c : cases)
        EXPECT_EQ(LastPos(c.sub, c.s), c.expected) << '"' << c.sub << "\" in \"" << c.s << '"';
}

}  // namespace
