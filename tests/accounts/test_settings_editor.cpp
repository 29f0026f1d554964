/*
 * Checks TSettingsEditor, which loads an INI file, reads, sets and removes values and sections,
 * and saves the file back. An unedited file comes back byte for byte. An edit changes only the
 * lines it touches and keeps comments, blank lines, line ends and the file's encoding. Text is
 * passed in as Shift-JIS and is written as Shift-JIS or as UTF-8 to match the file. Saving
 * produces an owner-only file, and when writing fails it leaves the old file whole with no stray
 * entry behind. Values the editor writes are read back unchanged both by the editor and by
 * LoadSettings, which needs the HostData and IniData globals set around the call.
 */
#include "accounts/settings_editor.h"

#include "accounts/settings.h"
#include "platform/exception.h"
#include "settings_file_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The same text is held in both encodings, so a test can hand Shift-JIS to the editor and expect
// either form in the file.
const std::string kKaishaSjis = "\x89\xEF\x8E\xD0";              // 会社
const std::string kKaishaUtf8 = "\xE4\xBC\x9A\xE7\xA4\xBE";      // 会社
const std::string kNihongoSjis = "\x93\xFA\x96\x7B\x8C\xEA";     // 日本語
const std::string kNihongoUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";

using SettingsEditor = SettingsFileFixture;

// name is turned into the test name by the lambda given to INSTANTIATE_TEST_SUITE_P, so it must be
// a valid gtest name.
struct RoundTripCase {
    const char* name;
    std::string file;
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class UneditedFile : public SettingsEditor, public ::testing::WithParamInterface<RoundTripCase> {};

// Loading and then saving with no edit must give back the exact bytes.
TEST_P(UneditedFile, IsWrittenBackByteForByte)
{
    Write(GetParam().file);
    TSettingsEditor::Load(path_).Save(path_);
    EXPECT_EQ(Read(), GetParam().file);
}

// The cases cover: Shift-JIS with CR LF, blanks and quotes; a file with no final line end; a file
// with a BOM; lines the reader ignores (text before the first heading, a line with no equals sign,
// an unclosed bracket, an indented comment); bytes invalid in their encoding; and an empty file.
INSTANTIATE_TEST_SUITE_P(
    Files, UneditedFile,
    ::testing::Values(
        RoundTripCase{"ShiftJisCrLf", "; \x90\xDD\x92\xE8\r\n[SetInfo]\r\ncount=1\r\nhost1=" + kKaishaSjis +
                                          "\r\n\r\n[" + kKaishaSjis + "]\r\nhost_pop = pop.example \r\nid=\"user\"\r\n"},
        RoundTripCase{"Utf8LfWithoutFinalLineEnd", "[SetInfo]\ncount=1\nhost1=" + kKaishaUtf8 + "\n[" + kKaishaUtf8 +
                                                       "]\npasswd=x"},
        RoundTripCase{"Utf8BomCrLf", "\xEF\xBB\xBF[SetInfo]\r\ncount=0\r\n"},
        RoundTripCase{"OddLines", "stray=above the first heading\n[A]\nno equals sign\n[B\n  ; indented\n[a]\nk=v\n"},
        // Bytes that decode to nothing are kept as they are, not as '?'.
        RoundTripCase{"BrokenBytesInUtf8Bom", "\xEF\xBB\xBF[A]\nname=\xFF\xFE\n; \x89\xEF\n"},
        RoundTripCase{"Empty", ""}),
    [](const auto& param) { return std::string(param.param.name); });

// The file every edit below starts from: Shift-JIS, CR LF.
const std::string kBase = "; accounts\r\n"
                          "[SetInfo]\r\n"
                          "count=1\r\n"
                          "host1=" + kKaishaSjis + "\r\n"
                          "\r\n"
                          "; the work account\r\n"
                          "[" + kKaishaSjis + "]\r\n"
                          "host_pop = pop.example\r\n"
                          "id=user\r\n"
                          "; old server: pop.old\r\n"
                          "\r\n"
                          "[Other]\r\n"
                          "Key=v\r\n";

// Replaces the first match of from. If from is not found, the case is flagged as a failure and the
// text is returned unchanged, so the case still builds.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct EditCase {
    const char* name;
    std::function<void(TSettingsEditor&)> edit;
    std::string expected;
};

void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class Edit : public SettingsEditor, public ::testing::WithParamInterface<EditCase> {};

TEST_P(Edit, ChangesOnlyWhatItEdits)
{
    // Every case starts from kBase, so each expected text is kBase with only the edited part
    // changed.
    Write(kBase);
    TSettingsEditor editor = TSettingsEditor::Load(path_);
    GetParam().edit(editor);
    editor.Save(path_);
    EXPECT_EQ(Read(), GetParam().expected);
}

// Setting host_pop keeps "host_pop =" as written and drops the blank after the equals sign. A new
// key goes after the last key line of its section, before the section's trailing comment. A new
// section is added at the end after a blank line. A value with blanks at either end is quoted. CR
// and LF each become a blank, so "a\r\nb" gives "a  b". RemoveSection takes everything up to the
// next heading, its comment and blank line included.
INSTANTIATE_TEST_SUITE_P(
    Edits, Edit,
    ::testing::Values(
        EditCase{"ValueInPlace", [](TSettingsEditor& e) { e.SetValue(kKaishaSjis, "id", "bob"); },
                 Replaced(kBase, "id=user\r\n", "id=bob\r\n")},
        EditCase{"KeyAndSectionIgnoreCase", [](TSettingsEditor& e) { e.SetValue("OTHER", "KEY", "w"); },
                 Replaced(kBase, "Key=v\r\n", "Key=w\r\n")},
        EditCase{"TextBeforeTheEqualsSignKept",
                 [](TSettingsEditor& e) { e.SetValue(kKaishaSjis, "host_pop", "pop2.example"); },
                 Replaced(kBase, "host_pop = pop.example", "host_pop =pop2.example")},
        EditCase{"NewKeyAfterTheLastKeyOfItsSection",
                 [](TSettingsEditor& e) { e.SetValue(kKaishaSjis, "delete", "no"); },
                 Replaced(kBase, "id=user\r\n", "id=user\r\ndelete=no\r\n")},
        EditCase{"NewSectionAtTheEnd", [](TSettingsEditor& e) { e.SetValue(kNihongoSjis, "id", "x"); },
                 kBase + "\r\n[" + kNihongoSjis + "]\r\nid=x\r\n"},
        EditCase{"JapaneseValueStaysShiftJis", [](TSettingsEditor& e) { e.SetValue("Other", "Key", kNihongoSjis); },
                 Replaced(kBase, "Key=v", "Key=" + kNihongoSjis)},
        EditCase{"ValueTheReaderWouldTrimIsQuoted", [](TSettingsEditor& e) { e.SetValue("Other", "Key", " pw "); },
                 Replaced(kBase, "Key=v", "Key=\" pw \"")},
        EditCase{"LineBreaksInAValueBecomeBlanks", [](TSettingsEditor& e) { e.SetValue("Other", "Key", "a\r\nb"); },
                 Replaced(kBase, "Key=v", "Key=a  b")},
        EditCase{"RemoveKey", [](TSettingsEditor& e) { e.RemoveKey(kKaishaSjis, "ID"); },
                 Replaced(kBase, "id=user\r\n", "")},
        EditCase{"RemoveSectionUpToTheNextHeading", [](TSettingsEditor& e) { e.RemoveSection(kKaishaSjis); },
                 Replaced(kBase, "[" + kKaishaSjis + "]\r\nhost_pop = pop.example\r\nid=user\r\n; old server: pop.old\r\n\r\n",
                          "")},
        EditCase{"RemovingWhatIsNotThereChangesNothing",
                 [](TSettingsEditor& e) {
                     // None of these keys or sections exists, so each removal must leave the file
                     // unchanged.
                     e.RemoveKey("Other", "nothing");
                     e.RemoveKey("nothing", "Key");
                     e.RemoveSection("nothing");
                 },
                 kBase}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsEditor, UsesTheLineEndAndEncodingOfAUtf8File)
{
    // Sections reports names in Shift-JIS even for a UTF-8 file. On save, the BOM and LF line ends
    // are kept, a line end is added after the unterminated last line, and the Shift-JIS value is
    // written as UTF-8.
    const std::string file = "\xEF\xBB\xBF[" + kKaishaUtf8 + "]\nid=user";
    Write(file);
    TSettingsEditor editor = TSettingsEditor::Load(path_);
    EXPECT_EQ(editor.Encoding(), TSettingsEncoding::Utf8Bom);
    EXPECT_EQ(editor.Sections(), std::vector<std::string>{kKaishaSjis});
    editor.SetValue(kKaishaSjis, "name", kNihongoSjis);
    editor.Save(path_);
    EXPECT_EQ(Read(), file + "\nname=" + kNihongoUtf8 + "\n");
}

TEST_F(SettingsEditor, MissingFileBecomesAUtf8FileWithoutMark)
{
    // A missing file loads as empty. The sections built from it are joined by a blank line and
    // written with LF, as UTF-8 without a BOM.
    TSettingsEditor editor = TSettingsEditor::Load(path_);
    EXPECT_TRUE(editor.Sections().empty());
    editor.SetValue("SetInfo", "count", "1");
    editor.SetValue("SetInfo", "host1", kKaishaSjis);
    editor.SetValue(kKaishaSjis, "host_pop", "pop.example");
    editor.Save(path_);
    EXPECT_EQ(Read(), "[SetInfo]\ncount=1\nhost1=" + kKaishaUtf8 + "\n\n[" + kKaishaUtf8 + "]\nhost_pop=pop.example\n");
}

TEST_F(SettingsEditor, AsciiFileTakesJapaneseAsUtf8)
{
    // A file that is pure ASCII keeps its CR LF, and Japanese text added to it is written as
    // UTF-8.
    Write("[SetInfo]\r\ncount=0\r\n");
    TSettingsEditor editor = TSettingsEditor::Load(path_);
    editor.SetValue("SetInfo", "host1", kKaishaSjis);
    editor.Save(path_);
    EXPECT_EQ(Read(), "[SetInfo]\r\ncount=0\r\nhost1=" + kKaishaUtf8 + "\r\n");
}

// What the editor writes, the settings reader reads back as it was given.
TEST_F(SettingsEditor, ValuesReadBackThroughTheSettingsReader)
{
    // These are values the reader would otherwise change: blanks at the ends, either kind of
    // quote, = and ;, Japanese text, the empty string, and a lone quote. The three file starts are
    // none, a BOM, and a Shift-JIS comment line.
    const std::vector<std::string> values = {" padded ", "\"quoted\"", "'single'", "a=b;c", kNihongoSjis, "", "\""};
    for (const char* start : {"", "\xEF\xBB\xBF", "; \x89\xEF\n"}) {
        SCOPED_TRACE(::testing::Message() << "file starting " << ::testing::PrintToString(std::string(start)));
        for (const std::string& value : values) {
            Write(std::string(start) + "[SetInfo]\ncount=1\nhost1=acct\n[acct]\npasswd=old\n");
            TSettingsEditor editor = TSettingsEditor::Load(path_);
            editor.SetValue("acct", "passwd", value);
            EXPECT_EQ(editor.Value("acct", "passwd"), value);
            editor.Save(path_);
            EXPECT_EQ(TSettingsEditor::Load(path_).Value("acct", "passwd"), value);

            // LoadSettings writes through the globals, so they point at these locals for the call
            // and are cleared before the locals go out of scope.
            Thostdata hosts;
            Tinidata names;
            HostData = &hosts;
            IniData = &names;
            ASSERT_TRUE(LoadSettings(path_));
            EXPECT_EQ(hosts.hosts[1].password, value);
            HostData = nullptr;
            IniData = nullptr;
        }
    }
}

TEST_F(SettingsEditor, ValueFollowsTheReadersRules)
{
    // Rules shown here: the first line of a key wins, and blanks and quotes are stripped. A line
    // without an equals sign reads as an empty value. Only the first of several same-named
    // sections counts. A line above any heading belongs to no section.
    Write("top=x\n[A]\nk = \"v\" \nk=second\nbare\n[a]\nother=1\n");
    const TSettingsEditor editor = TSettingsEditor::Load(path_);
    EXPECT_EQ(editor.Value("a", "K"), "v");
    EXPECT_EQ(editor.Value("A", "bare"), "");
    EXPECT_EQ(editor.Value("A", "other"), std::nullopt) << "only the first section of a name counts";
    EXPECT_EQ(editor.Value("", "top"), std::nullopt);
    EXPECT_EQ(editor.Value("B", "k"), std::nullopt);
    EXPECT_EQ(editor.Sections(), std::vector<std::string>{"A"});
}

TEST_F(SettingsEditor, SectionNameWithABracketByteIsFoundAgain)
{
    const std::string zone = "\x83\x5D\x81\x5B\x83\x93";  // ゾーン: ゾ is 83 5D, and 5D is ']'
    TSettingsEditor editor = TSettingsEditor::Load(path_);
    editor.SetValue(zone, "k", "v");
    editor.SetValue(zone, "j", "w");
    editor.Save(path_);
    // No file existed, so the editor writes UTF-8 without a BOM. Loading the file again must find
    // the section by its full name and convert it back to the Shift-JIS form.
    EXPECT_EQ(Read(), "[\xE3\x82\xBE\xE3\x83\xBC\xE3\x83\xB3]\nk=v\nj=w\n");
    const TSettingsEditor again = TSettingsEditor::Load(path_);
    EXPECT_EQ(again.Sections(), std::vector<std::string>{zone});
    EXPECT_EQ(again.Value(zone, "k"), "v");
}

TEST_F(SettingsEditor, RemoveKeyTakesEveryLineOfIt)
{
    // k and K are the same key, so both of their lines go while j stays.
    Write("[A]\nk=1\nj=2\nK=3\n");
    TSettingsEditor editor = TSettingsEditor::Load(path_);
    editor.RemoveKey("A", "k");
    EXPECT_EQ(editor.Value("A", "k"), std::nullopt);
    editor.Save(path_);
    EXPECT_EQ(Read(), "[A]\nj=2\n");
}

TEST_F(SettingsEditor, RemoveSectionTakesEverySectionOfThatName)
{
    // [A] and [a] share one name and both are removed, so only [B] is left.
    Write("[A]\nk=1\n[B]\nj=2\n[a]\nk=3\n");
    TSettingsEditor editor = TSettingsEditor::Load(path_);
    editor.RemoveSection("A");
    editor.Save(path_);
    EXPECT_EQ(Read(), "[B]\nj=2\n");
}

TEST_F(SettingsEditor, UnreadableFileThrows)
{
    fs::create_directory(path_);
    // A directory at the path cannot be read as a file, so Load throws.
    EXPECT_THROW(TSettingsEditor::Load(path_), Exception);
}

// Masks the mode down to the permission bits, setuid, setgid and sticky included, so the file type
// bits do not affect the comparison.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(SettingsEditor, SavedFileIsForTheOwnerOnly)
{
    Write("[A]\nk=1\n");
    ::chmod(path_.c_str(), 0644);
    TSettingsEditor::Load(path_).Save(path_);
    EXPECT_EQ(ModeOf(path_), 0600U);

    const std::string fresh = (dir_ / "new.ini").string();
    TSettingsEditor::Load(fresh).Save(fresh);
    EXPECT_EQ(ModeOf(fresh), 0600U);
    // Only tovik.ini and new.ini may remain in the directory.
    EXPECT_EQ(Entries(dir_).size(), 2U) << "no temporary file is left";
}

TEST_F(SettingsEditor, SavingThroughASymbolicLinkReplacesItsTarget)
{
    const fs::path real = dir_ / "real.ini";
    Write("[A]\nk=1\n");
    fs::rename(path_, real);
    // path_ becomes a symbolic link to real.ini, and the edit goes through the link.
    fs::create_symlink(real, path_);
    TSettingsEditor editor = TSettingsEditor::Load(path_);
    editor.SetValue("A", "k", "2");
    editor.Save(path_);
    // The link itself survives, and reading through it shows the new content, so the target was
    // replaced rather than the link.
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(Read(), "[A]\nk=2\n");
}

// The old file stays whole and nothing is left behind when the new one
// cannot be written.
void ExpectOldFileKept(const fs::path& dir, const std::string& path, const std::string& old)
{
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), old);
    // tovik.ini must be the only entry, so a temporary file left in the directory fails this
    // check.
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"tovik.ini"});
}

TEST_F(SettingsEditor, UnwritableDirectoryLeavesTheOldFile)
{
    const std::string old = "[A]\nk=1\n";
    Write(old);
    TSettingsEditor editor = TSettingsEditor::Load(path_);
    editor.SetValue("A", "k", "2");
    // The directory is made read-only so the save cannot create anything beside the target. A user
    // for whom write access is still granted skips the test.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(dir_.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user writes to read-only directories";
    EXPECT_THROW(editor.Save(path_), Exception);
    // Write permission is restored before the checks so TearDown can remove the directory.
    fs::permissions(dir_, fs::perms::owner_all);
    ExpectOldFileKept(dir_, path_, old);
}

// A full disk, made with the file size limit (which binds root too).
TEST_F(SettingsEditor, FailedWriteLeavesTheOldFile)
{
    const std::string old = "[A]\nk=1\n";
    Write(old);
    TSettingsEditor editor = TSettingsEditor::Load(path_);
    // The 4096-byte value makes the new file larger than the 1024-byte limit set below.
    editor.SetValue("A", "k", std::string(4096, 'x'));

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which would end the process by default. Ignoring it
    // makes the write fail with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(editor.Save(path_), Exception);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    ExpectOldFileKept(dir_, path_, old);
}

}  // namespace
