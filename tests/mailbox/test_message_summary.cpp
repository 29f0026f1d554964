/*
 * Tests the header summary helpers. ParseMailDate turns a Date value into seconds since the epoch,
 * or into nothing. SenderToShow and SenderAddress split a From value, and SummarizeHeader combines
 * these with decoded encoded words into the date, sender, address and subject of a list line.
 */
#include "mailbox/message_summary.h"

#include <gtest/gtest.h>

using mailbox::ParseMailDate;
using mailbox::SenderAddress;
using mailbox::SenderToShow;
using mailbox::SummarizeHeader;

TEST(MailDate, ReadsTheFormsMailUses)
{
    // 10:52:37 at +0200, 17:52:37 at +0900 or JST, and 04:52:37 at EDT (-0400) are all 08:52:37
    // UTC, which is 1057049557. Year 03 reads as 2003, and dropping the seconds gives 1057049520,
    // which is 37 less.
    struct Case {
        const char* text;
        std::int64_t expected;  // 0: unreadable
    } const cases[] = {
        {"Tue, 1 Jul 2003 10:52:37 +0200", 1057049557},
        {"1 Jul 2003 10:52:37 +0200", 1057049557},       // no day name
        {"Tue,  1 Jul 2003 08:52:37 +0000 (UTC)", 1057049557},
        {"Tue, 01 JUL 2003 17:52:37 +0900", 1057049557},  // capitals, leading zero
        {"Tue, 1 Jul 2003 17:52:37 JST", 1057049557},
        {"Tue, 1 Jul 2003 04:52:37 EDT", 1057049557},
        {"Tue, 1 Jul 03 08:52:37 GMT", 1057049557},       // two-digit year
        {"Tue, 1 Jul 2003 08:52 +0000", 1057049520},      // no seconds
        {"Tue, 1 Jul 2003 08:52:37", 1057049557},         // no zone: UTC
        {"Wed, 31 Dec 1969 23:59:59 +0000", -1},
        {"", 0},
        {"yesterday", 0},
        {"Tue, 32 Jul 2003 08:52:37 +0000", 0},
        {"Tue, 1 Foo 2003 08:52:37 +0000", 0},
        {"Tue, 1 Jul 2003 25:52:37 +0000", 0},
        {"Tue, 1 Jul 2003 08:5x:37 +0000", 0},
        {"Tue, 1 Jul 99999999999 08:52:37 +0000", 0},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseMailDate(c.text);
        // Because 0 marks a case that must fail, the -1 row shows that a date before 1970 comes
        // back as a negative value and not as a failure.
        if (c.expected == 0)
            EXPECT_FALSE(parsed) << c.text;
        else
            EXPECT_EQ(parsed.value_or(0), c.expected) << c.text;
    }
}

TEST(MailSender, ShowsTheNameElseTheAddress)
{
    struct Case {
        const char* from;
        const char* shown;
        const char* address;
    } const cases[] = {
        {"Taro Yamada <taro@example.jp>", "Taro Yamada", "taro@example.jp"},
        {"\"Yamada, Taro\" <taro@example.jp>", "Yamada, Taro", "taro@example.jp"},
        {"<taro@example.jp>", "taro@example.jp", "taro@example.jp"},
        {"taro@example.jp", "taro@example.jp", "taro@example.jp"},
        {"  taro@example.jp (Taro)  ", "taro@example.jp (Taro)", "taro@example.jp"},
        {"Broken <taro@example.jp", "Broken", "taro@example.jp"},
        {"<unclosed", "unclosed", "unclosed"},
        {"Just a name", "Just a name", ""},
        {"", "", ""},
    };
    // A quoted name loses its quotes but keeps its comma. Without a name the address is shown.
    // "Just a name" gives no address, while "<unclosed" counts as one.
    for (const auto& c : cases) {
        EXPECT_EQ(SenderToShow(c.from), c.shown) << c.from;
        EXPECT_EQ(SenderAddress(c.from), c.address) << c.from;
    }
}

TEST(MailSummary, DecodesHeaderFieldsAsTheSubjectListDoes)
{
    const auto summary = SummarizeHeader(
        "Date: Tue, 1 Jul 2003 10:52:37 +0200\r\n"
        "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\r\n"
        "Subject: =?UTF-8?B?5pel5pys6Kqe?=\r\n =?UTF-8?Q?_and_more?=\r\n"
        "\r\n"
        "Subject: in the body, not read\r\n");
    EXPECT_EQ(summary.date, 1057049557);
    EXPECT_EQ(summary.sender, "山田");
    EXPECT_EQ(summary.address, "yamada@example.jp");
    // The folded second line joins the first, and the blank between the two encoded words is
    // dropped, so the space before "and more" comes from the encoded underscore.
    EXPECT_EQ(summary.subject, "日本語 and more");
}

TEST(MailSummary, KeepsEachValueOnOneLineOfOneCell)
{
    // Raw control bytes and tabs could break a list line or a terminal.
    const auto summary = SummarizeHeader("From: a\tb <x@y>\nSubject: one\ttwo\x1b[31m =?UTF-8?Q?three=0Afour?=\n\n");
    // The tab inside the From name becomes one space. The subject must have no tab, CR, ESC or
    // line break, not even one encoded as =0A.
    EXPECT_EQ(summary.sender, "a b");
    EXPECT_EQ(summary.subject.find_first_of("\t\n\r\x1b"), std::string::npos) << summary.subject;
    EXPECT_NE(summary.subject.find("one two"), std::string::npos) << summary.subject;
}

TEST(MailSummary, AHeaderWithoutFieldsGivesAnEmptySummary)
{
    // The second header starts with a blank line, so it ends at once and its From line is body.
    // The third has no colon.
    for (const char* header : {"", "\n\nFrom: body@x\n", "not a header at all"}) {
        const auto summary = SummarizeHeader(header);
        EXPECT_EQ(summary.date, 0) << header;
        EXPECT_EQ(summary.sender, "") << header;
        EXPECT_EQ(summary.subject, "") << header;
    }
}
