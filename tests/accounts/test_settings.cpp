/*
 * Checks that LoadSettings reads an INI file into the records behind the HostData and IniData
 * globals. It reads the account count from [SetInfo], hostN names that point at account sections,
 * and each account's server, user, password, port, security, auth and token command, along with
 * the [SetInfo] decode, size, attachment and interval keys. The Settings fixture makes a fresh
 * temporary directory for each test and points both globals at its own records before the test.
 * TearDown clears the globals, so a Load only works between SetUp and TearDown. The parameterized
 * suites feed count, port, security and extension lines through that same fixture. A count out of
 * range loads no account but still returns true, while text that is not a number throws
 * EConvertError.
 */
#include "accounts/settings.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets its own directory from mkdtemp, so file names never clash between tests, and the
// whole directory is removed afterwards.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tovik-settings-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, which is why pattern is a mutable string passed
        // through data(). ASSERT stops SetUp if no directory could be made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "tovik.ini").string();
        // LoadSettings writes through these globals, so they must point at the fixture's records
        // before any Load. TearDown sets them back to null so that no later code writes into a
        // destroyed fixture.
        HostData = &hostData_;
        IniData = &iniData_;
    }
    void TearDown() override
    {
        HostData = nullptr;
        IniData = nullptr;
        fs::remove_all(dir_);
    }

    // Truncates the file and writes the bytes unchanged, so CR LF and non-ASCII text reach the
    // reader exactly as given.
    void Write(const std::string& content) const
    {
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file << content;
    }

    bool Load() const { return LoadSettings(path_); }

    // Walks all six record slots, the spare slot 0 and accounts 1 to 5, to show that a failed or
    // rejected load left every field empty.
    void ExpectNothingLoaded() const
    {
        EXPECT_EQ(iniData_.hostCount, 0);
        EXPECT_EQ(hostData_.hostCount, 0);
        for (std::size_t n = 0; n < 6; ++n) {
            EXPECT_EQ(iniData_.hostNames[n], "") << n;
            EXPECT_EQ(hostData_.hosts[n].hostName, "") << n;
            EXPECT_EQ(hostData_.hosts[n].popServer, "") << n;
            EXPECT_EQ(hostData_.hosts[n].userId, "") << n;
            EXPECT_EQ(hostData_.hosts[n].password, "") << n;
        }
    }

    // The loader fills both records, so the name is checked in the ini name list and in the host
    // record. SCOPED_TRACE tags each failure with the host index.
    void ExpectHost(std::size_t n, const std::string& name, const std::string& server, const std::string& id,
                    const std::string& password) const
    {
        SCOPED_TRACE(::testing::Message() << "host " << n);
        EXPECT_EQ(iniData_.hostNames[n], name);
        EXPECT_EQ(hostData_.hosts[n].hostName, name);
        EXPECT_EQ(hostData_.hosts[n].popServer, server);
        EXPECT_EQ(hostData_.hosts[n].userId, id);
        EXPECT_EQ(hostData_.hosts[n].password, password);
    }

    fs::path dir_;
    std::string path_;
    Thostdata hostData_;
    Tinidata iniData_;
};

// Five complete accounts; the count line is put in front.
std::string FiveAccounts(const std::string& countLine)
{
    // For "count=5" this gives [SetInfo], count=5, host1=acct1 through host5=acct5, then sections
    // [acct1] to [acct5], each with popN.example, userN and pwN.
    std::string ini = "[SetInfo]\n" + countLine + "\n";
    for (int n = 1; n <= 5; ++n)
        ini += "host" + std::to_string(n) + "=acct" + std::to_string(n) + "\n";
    for (int n = 1; n <= 5; ++n) {
        const std::string k = std::to_string(n);
        ini += "[acct" + k + "]\nhost_pop=pop" + k + ".example\nid=user" + k + "\npasswd=pw" + k + "\n";
    }
    return ini;
}

TEST_F(Settings, MissingFileReturnsFalseAndLoadsNothing)
{
    EXPECT_FALSE(Load());
    ExpectNothingLoaded();

    fs::create_directory(path_);  // a directory of that name is no settings file
    EXPECT_FALSE(Load());
    ExpectNothingLoaded();
}

TEST_F(Settings, FiveAccountsFillEveryRecordInOrder)
{
    Write(FiveAccounts("count=5"));
    EXPECT_TRUE(Load());
    EXPECT_EQ(iniData_.hostCount, 5);
    EXPECT_EQ(hostData_.hostCount, 5);
    for (std::size_t n = 1; n <= 5; ++n) {
        const std::string k = std::to_string(n);
        ExpectHost(n, "acct" + k, "pop" + k + ".example", "user" + k, "pw" + k);
        // No port key is written, so every account takes the default 110.
        EXPECT_EQ(hostData_.hosts[n].port, 110);
    }
    EXPECT_EQ(hostData_.hosts[0].hostName, "") << "the spare record before the first stays empty";
    EXPECT_EQ(iniData_.hostNames[0], "");
}

class RejectedCount : public Settings, public ::testing::WithParamInterface<const char*> {};

// A count of zero, a count above five, a negative count, a $ hex value that reads as negative, or
// no count at all still counts as reading the file (true), but no account is loaded.
TEST_P(RejectedCount, LoadsNothingAndStillReportsTheFile)
{
    Write(FiveAccounts(GetParam()));
    EXPECT_TRUE(Load());
    ExpectNothingLoaded();
}

INSTANTIATE_TEST_SUITE_P(Counts, RejectedCount,
                         ::testing::Values("count=0", "count=6", "count=-1", "count=$FFFFFFFF", "; no count"));

struct BadCount {
    const char* line;
    const char* message;
};

// gtest calls PrintTo to name each parameter in failure output, instead of dumping the raw bytes
// of the struct.
void PrintTo(const BadCount& c, std::ostream* os)
{
    *os << c.line;
}

class NonNumericCount : public Settings, public ::testing::WithParamInterface<BadCount> {};

// The throw must come before anything is stored, so after the catch every record is still empty.
TEST_P(NonNumericCount, RaisesTheConversionErrorWithTheTextRead)
{
    Write(FiveAccounts(GetParam().line));
    try {
        Load();
        FAIL() << "no EConvertError";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), GetParam().message);
    }
    ExpectNothingLoaded();
}

// The messages show the text after trimming ("count= 2x " reports '2x') and with quotes removed
// (count="" reports ''). Also refused are an inner blank, a decimal point, a lone sign or $, a 0x
// prefix, 2147483648 (one past the largest signed 32-bit value) and a nine-digit $ hex value.
INSTANTIATE_TEST_SUITE_P(
    Counts, NonNumericCount,
    ::testing::Values(BadCount{"count=abc", "'abc' is not a valid integer value"},
                      BadCount{"count=", "'' is not a valid integer value"},
                      BadCount{"count=\"\"", "'' is not a valid integer value"},
                      BadCount{"count= 2x ", "'2x' is not a valid integer value"},
                      BadCount{"count=1.0", "'1.0' is not a valid integer value"},
                      BadCount{"count=- 2", "'- 2' is not a valid integer value"},
                      BadCount{"count=+", "'+' is not a valid integer value"},
                      BadCount{"count=$", "'$' is not a valid integer value"},
                      BadCount{"count=0x2", "'0x2' is not a valid integer value"},
                      BadCount{"count=2147483648", "'2147483648' is not a valid integer value"},
                      BadCount{"count=$100000000", "'$100000000' is not a valid integer value"}));

class NumericCount : public Settings, public ::testing::WithParamInterface<const char*> {};

// Every one of these forms means 2: a plus sign, leading zeros, $ hex, double quotes, and key
// letter case with blanks around the equals sign. FiveAccounts still writes five sections, so only
// the count limits the load.
TEST_P(NumericCount, AcceptsTheWholeNumberForms)
{
    Write(FiveAccounts(GetParam()));
    EXPECT_TRUE(Load());
    EXPECT_EQ(iniData_.hostCount, 2);
    EXPECT_EQ(hostData_.hostCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Counts, NumericCount,
                         ::testing::Values("count=2", "count=+2", "count=002", "count=$2", "count=$02",
                                           "count=\"2\"", "COUNT = 2"));

// Sections for accounts 3 to 5 are in the file, yet the records past the count stay empty.
TEST_F(Settings, AccountsAboveTheCountAreIgnored)
{
    Write(FiveAccounts("count=2"));
    EXPECT_TRUE(Load());
    ExpectHost(1, "acct1", "pop1.example", "user1", "pw1");
    ExpectHost(2, "acct2", "pop2.example", "user2", "pw2");
    for (std::size_t n = 3; n <= 5; ++n)
        ExpectHost(n, "", "", "", "");
}

TEST_F(Settings, MissingNameKeyGivesAnEmptyAccountThatStillCounts)
{
    // There is no host3 key, so the third account has an empty name. The nameless [] section is
    // not matched to it, so record 3 stays fully empty while the count still says 3.
    Write("[SetInfo]\ncount=3\nhost1=a\nhost2=b\n"
          "[a]\nhost_pop=pa\n[b]\nhost_pop=pb\n"
          "[]\nhost_pop=nameless\nid=nameless\n");
    EXPECT_TRUE(Load());
    EXPECT_EQ(iniData_.hostCount, 3);
    EXPECT_EQ(hostData_.hostCount, 3);
    ExpectHost(1, "a", "pa", "", "");
    ExpectHost(2, "b", "pb", "", "");
    ExpectHost(3, "", "", "", "");
}

TEST_F(Settings, MissingSectionOrKeysGiveEmptyFields)
{
    // host1 names a section that does not exist, so only its name is filled. In [partial], the
    // empty id stays empty and passwd is read.
    Write("[SetInfo]\ncount=2\nhost1=nosection\nhost2=partial\n[partial]\nid=\npasswd=secret\n");
    EXPECT_TRUE(Load());
    ExpectHost(1, "nosection", "", "", "");
    ExpectHost(2, "partial", "", "", "secret");
}

TEST_F(Settings, TwoNamesForOneSectionGiveTwoEqualAccounts)
{
    // Section lookup ignores letter case, so both names read the one section, while each record
    // keeps its name as written.
    Write("[SetInfo]\ncount=2\nhost1=same\nhost2=SAME\n[same]\nhost_pop=pop\nid=me\npasswd=pw\n");
    EXPECT_TRUE(Load());
    ExpectHost(1, "same", "pop", "me", "pw");
    ExpectHost(2, "SAME", "pop", "me", "pw");
}

TEST_F(Settings, ValuesKeepAtMost254Bytes)
{
    const std::string longName(40, 'n');  // beyond the original 31 bytes: accepted whole
    const std::string longPassword(300, 'p');
    // A 254-byte value is kept whole, and the 300-byte password is cut to its first 254 bytes.
    Write("[SetInfo]\ncount=1\nhost1=" + longName + "\n[" + longName + "]\nhost_pop=" + std::string(254, 's') +
          "\npasswd=" + longPassword + "\n");
    EXPECT_TRUE(Load());
    ExpectHost(1, longName, std::string(254, 's'), "", std::string(254, 'p'));
}

TEST_F(Settings, ReadsWindowsStyleFiles)
{
    // CR LF, other letter case, blanks, quotes, comments, Shift-JIS names.
    const std::string sjisName = "\x83\x65\x83\x58\x83\x67";  // テスト
    // The reader matches section and key names in any letter case and trims blanks around keys and
    // values. It strips double or single quotes but keeps blanks inside them, which is how " two
    // words " survives. host2's 'Work Mail' finds the section [work mail].
    Write("; accounts\r\n[setinfo]\r\n Count = 2 \r\nHOST1 = \"" + sjisName + "\"\r\nhost2='Work Mail'\r\n\r\n[" +
          sjisName + "]\r\nHost_Pop = mail.example.jp \r\nID=\"user\"\r\nPasswd = \" two words \"\r\n"
                     "[work mail]\r\nhost_pop=pop.example.com\r\n");
    EXPECT_TRUE(Load());
    ExpectHost(1, sjisName, "mail.example.jp", "user", " two words ");
    ExpectHost(2, "Work Mail", "pop.example.com", "", "");
}

struct PortCase {
    const char* line;
    int port;
};

void PrintTo(const PortCase& c, std::ostream* os)
{
    *os << c.line;
}

class AccountPort : public Settings, public ::testing::WithParamInterface<PortCase> {};

TEST_P(AccountPort, IsReadWhenUsableElse110)
{
    // An empty parameter adds only a blank line, so there is no port key at all.
    Write(std::string("[SetInfo]\ncount=1\nhost1=a\n[a]\nhost_pop=p\n") + GetParam().line + "\n");
    EXPECT_TRUE(Load());
    EXPECT_EQ(hostData_.hosts[1].port, GetParam().port);
    EXPECT_EQ(hostData_.hosts[1].popServer, "p");
}

// Ports 1 to 65535 are used, written in decimal or $ hex ($1F90 is 8080). Empty, 0, 65536,
// negative or non-numeric values fall back to 110.
INSTANTIATE_TEST_SUITE_P(Ports, AccountPort,
                         ::testing::Values(PortCase{"", 110}, PortCase{"port=995", 995}, PortCase{"PORT = 1", 1},
                                           PortCase{"port=65535", 65535}, PortCase{"port=$1F90", 8080},
                                           PortCase{"port=", 110}, PortCase{"port=0", 110},
                                           PortCase{"port=65536", 110}, PortCase{"port=-995", 110},
                                           PortCase{"port=pop3", 110}));

struct SecurityCase {
    const char* lines;
    TAccountSecurity security;
    int port;
    bool verify;
};

void PrintTo(const SecurityCase& c, std::ostream* os)
{
    *os << c.lines;
}

class AccountSecurity : public Settings, public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(AccountSecurity, IsReadWithItsStandardPortAndVerificationOnUnlessTurnedOff)
{
    Write(std::string("[SetInfo]\ncount=1\nhost1=a\n[a]\nhost_pop=p\n") + GetParam().lines);
    EXPECT_TRUE(Load());
    const Thostrec& host = hostData_.hosts[1];
    EXPECT_EQ(host.security, GetParam().security);
    EXPECT_EQ(host.port, GetParam().port);
    EXPECT_EQ(host.verify, GetParam().verify);
}

INSTANTIATE_TEST_SUITE_P(
    Security, AccountSecurity,
    ::testing::Values(SecurityCase{"", TAccountSecurity::None, 110, true},
                      SecurityCase{"ssl=none\n", TAccountSecurity::None, 110, true},
                      SecurityCase{"ssl=pop3s\n", TAccountSecurity::Pop3s, 995, true},
                      SecurityCase{"SSL = POP3S\nport=1995\n", TAccountSecurity::Pop3s, 1995, true},
                      SecurityCase{"ssl=starttls\n", TAccountSecurity::StartTls, 110, true},
                      SecurityCase{"ssl=starttls\nverify=no\n", TAccountSecurity::StartTls, 110, false},
                      SecurityCase{"ssl=pop3s\nverify=yes\n", TAccountSecurity::Pop3s, 995, true},
                      SecurityCase{"ssl=pop3s\nverify=maybe\n", TAccountSecurity::Pop3s, 995, true},
                      // A typo must not quietly fall back to plain text.
                      SecurityCase{"ssl=tls\n", TAccountSecurity::Unknown, 110, true}));

TEST_F(Settings, AuthAndTheTokenCommandAreReadAndAnUnknownMethodIsNotGuessed)
{
    // Account a has no auth key. Account b asks for OAuth2 in mixed case and has a token command
    // whose quotes are kept. Account c names a method that is not accepted.
    Write("[SetInfo]\ncount=3\nhost1=a\nhost2=b\nhost3=c\n[a]\nhost_pop=s\n"
          "[b]\nhost_pop=s\nauth=OAuth2\noauth2_token_command=get-token \"mail b\"\n"
          "[c]\nhost_pop=s\nauth=scram\n");
    ASSERT_TRUE(Load());
    // With no auth key, the method reads as User.
    EXPECT_EQ(hostData_.hosts[1].auth, TAuthMethod::User);
    EXPECT_EQ(hostData_.hosts[2].auth, TAuthMethod::OAuth2);
    EXPECT_EQ(hostData_.hosts[2].oauth2TokenCommand, "get-token \"mail b\"");
    // Not one of ours: refused at connecting rather than read as USER/PASS.
    EXPECT_EQ(hostData_.hosts[3].auth, std::nullopt);
    EXPECT_EQ(hostData_.hosts[3].authText, "scram");
}

struct ExtensionCase {
    const char* lines;
    TDecodeMode decode;
    int maxMessageMb;
    const char* attachDir;
    int checkMinutes;
};

void PrintTo(const ExtensionCase& c, std::ostream* os)
{
    *os << c.lines;
}

class SetInfoExtensions : public Settings, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(SetInfoExtensions, AreReadWithTheirDefaultsForMissingOrUnusableValues)
{
    // The extension keys sit in [SetInfo], after host1 and before the account section.
    Write(std::string("[SetInfo]\ncount=1\nhost1=a\n") + GetParam().lines + "[a]\nhost_pop=p\n");
    EXPECT_TRUE(Load());
    EXPECT_EQ(iniData_.decode, GetParam().decode);
    EXPECT_EQ(iniData_.maxMessageMb, GetParam().maxMessageMb);
    EXPECT_EQ(iniData_.attachDir, GetParam().attachDir);
    EXPECT_EQ(iniData_.checkMinutes, GetParam().checkMinutes);
}

// Defaults are: decode All, 256 MB, no attachment directory, and interval 0. An unknown decode
// value such as utf8 gives All. The size must be positive and is capped at 1 << 20, which is
// 1048576. The interval is capped at 1440, and a non-positive or non-numeric interval gives 0.
// attach_dir is kept as written, ~ included.
INSTANTIATE_TEST_SUITE_P(
    Keys, SetInfoExtensions,
    ::testing::Values(ExtensionCase{"", TDecodeMode::All, 256, "", 0},
                      ExtensionCase{"decode=jis\n", TDecodeMode::Jis, 256, "", 0},
                      ExtensionCase{"DECODE = JIS\n", TDecodeMode::Jis, 256, "", 0},
                      ExtensionCase{"decode=all\n", TDecodeMode::All, 256, "", 0},
                      ExtensionCase{"decode=utf8\n", TDecodeMode::All, 256, "", 0},
                      ExtensionCase{"max_message_mb=10\n", TDecodeMode::All, 10, "", 0},
                      ExtensionCase{"max_message_mb=0\n", TDecodeMode::All, 256, "", 0},
                      ExtensionCase{"max_message_mb=-5\n", TDecodeMode::All, 256, "", 0},
                      ExtensionCase{"max_message_mb=lots\n", TDecodeMode::All, 256, "", 0},
                      ExtensionCase{"max_message_mb=2147483647\n", TDecodeMode::All, 1 << 20, "", 0},
                      ExtensionCase{"attach_dir=~/Mail/files\n", TDecodeMode::All, 256, "~/Mail/files", 0},
                      ExtensionCase{"check_minutes=5\n", TDecodeMode::All, 256, "", 5},
                      ExtensionCase{"check_minutes=0\n", TDecodeMode::All, 256, "", 0},
                      ExtensionCase{"check_minutes=-1\n", TDecodeMode::All, 256, "", 0},
                      ExtensionCase{"check_minutes=99999\n", TDecodeMode::All, 256, "", 1440},
                      ExtensionCase{"check_minutes=soon\n", TDecodeMode::All, 256, "", 0}));

TEST_F(Settings, SetInfoExtensionsAreReadEvenWhenTheCountLoadsNoAccount)
{
    // count=9 is rejected and there are no account sections, yet the [SetInfo] extension keys are
    // still read.
    Write("[SetInfo]\ncount=9\ndecode=jis\ncheck_minutes=3\n");
    EXPECT_TRUE(Load());
    EXPECT_EQ(iniData_.hostCount, 0);
    EXPECT_EQ(iniData_.decode, TDecodeMode::Jis);
    EXPECT_EQ(iniData_.checkMinutes, 3);
}

TEST_F(Settings, LoadingWithoutTheGlobalObjectsIsAProgrammingError)
{
    // With either global missing, LoadSettings throws logic_error. Each global is restored before
    // the next check, and the final check shows nothing was written into the records.
    Write(FiveAccounts("count=5"));
    HostData = nullptr;
    EXPECT_THROW(LoadSettings(path_), std::logic_error);
    HostData = &hostData_;
    IniData = nullptr;
    EXPECT_THROW(LoadSettings(path_), std::logic_error);
    IniData = &iniData_;
    ExpectNothingLoaded();
}

TEST(ProgramDirectory, IsTheDirectoryOfTheRunningProgram)
{
    // The result ends with a slash and holds this test binary, test_settings.
    const std::string directory = ProgramDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '/');
    EXPECT_TRUE(fs::exists(directory + "test_settings"));
}

}  // namespace
