// tovik-cli accounts: one line per account, never a password.

#include "cli_process.h"
#include "ini_file.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Both accounts carry passwords, and the second also has a port, 1110, which is absent from the
// listing: each line is number, name, server and user, separated by tabs.
TEST(CliAccounts, ListsNumberNameServerAndUserButNoPassword)
{
    const TempDir dir;
    const std::string ini =
        WriteIni(dir, {{.name = "home", .server = "pop.example.net", .id = "taro", .password = "s3cret-one"},
                       {.name = "work", .server = "192.0.2.10", .id = "t.yamada", .password = "s3cret-two", .port = 1110}});
    const CliRun run = RunCli({"accounts", "--ini", ini});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(SplitLines(run.out), (Lines{"1\thome\tpop.example.net\ttaro", "2\twork\t192.0.2.10\tt.yamada"}));
    // The places go to standard error, so that standard output stays one line per account.
    EXPECT_EQ(run.err, "settings file: " + ini + "\nattachment directory: " +
                           std::filesystem::current_path().string() + " (the current directory)\n");
    // Only standard output is searched for the passwords; standard error holds the two paths.
    EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
}

TEST(CliAccounts, ShiftJisTextIsUtf8UnlessSjisIsAsked)
{
    const TempDir dir;
    const std::string kaisha = "\x89\xEF\x8E\xD0";  // 会社
    const std::string ini = WriteIni(dir, {{.name = kaisha, .server = "pop.example.jp", .id = "taro"}});

    // By default the Shift-JIS bytes of the name come out as UTF-8, and --sjis passes them through
    // unchanged. When both flags are given, the later one, --utf8 here, decides.
    EXPECT_EQ(RunCli({"accounts", "--ini", ini}).out, "1\t会社\tpop.example.jp\ttaro\n");
    EXPECT_EQ(RunCli({"accounts", "--ini", ini, "--sjis"}).out, "1\t" + kaisha + "\tpop.example.jp\ttaro\n");
    EXPECT_EQ(RunCli({"accounts", "--ini", ini, "--sjis", "--utf8"}).out, "1\t会社\tpop.example.jp\ttaro\n");
}

// The name written in UTF-8 and in Shift-JIS reads the same; a file of both
// names its UTF-8 lines, which then show as they read.
TEST(CliAccounts, UnlessTheFileMixesEncodingsUtf8AndShiftJisReadAlike)
{
    const TempDir dir;
    const std::string path = dir.Path() + "tovik.ini";
    const std::string kaishaSjis = "\x89\xEF\x8E\xD0";
    const std::string kaishaUtf8 = "会社";
    const auto write = [&path](const std::string& text) {
        WriteFileBytes(path, text);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    };
    // There are three ways to write the same name: raw Shift-JIS, UTF-8, and UTF-8 after a
    // byte-order mark. Each must list the same UTF-8 line with no warning. The account has no
    // section, so its server and user fields are empty, which gives "1\t<name>\t\t\n".
    for (const std::string& start : {"[SetInfo]\ncount=1\nhost1=" + kaishaSjis,
                                     "[SetInfo]\ncount=1\nhost1=" + kaishaUtf8,
                                     "\xEF\xBB\xBF[SetInfo]\ncount=1\nhost1=" + kaishaUtf8}) {
        write(start + "\n");
        const CliRun run = RunCli({"accounts", "--ini", path});
        EXPECT_EQ(run.out, "1\t会社\t\t\n") << testing::PrintToString(start);
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    }

    write("[SetInfo]\ncount=2\nhost1=" + kaishaSjis + "\nhost2=" + kaishaUtf8 + "\n");
    const CliRun run = RunCli({"accounts", "--ini", path});
    // The mixed file is a warning, not an error, so the listing still exits 0.
    EXPECT_EQ(run.status, 0);
    // Only the first line of standard error is compared; the warning must come before the lines
    // that name the settings file and directory.
    EXPECT_EQ(SplitLines(run.err).front(),
              "tovik-cli: warning: " + path + " line 4: UTF-8 text in a file read as Shift-JIS; save the whole file as UTF-8");
}

TEST(CliAccounts, MissingNameStillCountsAsAnEmptyAccount)
{
    const TempDir dir;
    // count=2 with host2 missing: the second account reads empty.
    const std::string ini = dir.Path() + "tovik.ini";
    // The file uses bare LF line ends and has no [host2] key, so the second account is empty in
    // every field. The command still exits 0 and prints "2\t\t\t".
    WriteFileBytes(ini, "[SetInfo]\ncount=2\nhost1=home\n[home]\nhost_pop=pop.example.net\nid=taro\npasswd=x\n");
    const CliRun run = RunCli({"accounts", "--ini", ini});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(SplitLines(run.out), (Lines{"1\thome\tpop.example.net\ttaro", "2\t\t\t"}));
}

}  // namespace
