// The Subject line of fetch (and of the window): the header field unfolded
// and decoded as Python's email package reads it (policy.default; each row's
// expectation was taken from Python 3.11), or the old display under
// decode=jis.

#include "cli/subject_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a header with From, the given Subject lines (the first is the field, the rest are
// continuations), To and the blank line that ends the header. substr(8) drops the eight characters
// "Subject:" and keeps what follows, so "Subject: x" becomes " x". The first line must therefore
// start with the field name and be at least eight characters long, or substr throws.
TMailMessage MessageWithHeader(const std::vector<std::string>& subjectLines)
{
    TMailMessage message;
    message.Header.Add("From: a@example.com");
    for (const std::string& line : subjectLines)
        message.Header.Add(line);
    message.Header.Add("To: b@example.com");
    message.Header.Add("");
    // What the line scan of the header keeps: the first line, from the blank
    // after the colon.
    message.Subject = subjectLines.front().substr(8);
    return message;
}

// The why text is only streamed on failure to name the case.
struct SubjectCase {
    std::vector<std::string> lines;
    std::string shown;
    std::string why;
};

// Under All mode with UTF-8 output, folds are unfolded ("This is a long" and " subject line" join
// with one blank). The blank between two adjacent encoded words is dropped ("東京支店"), but the blank
// between a word and plain text stays. An empty first line leaves the blank of the fold (" あ").
// Charset names and the B/Q letter match regardless of case.
TEST(SubjectLine, ReadsAsPythonsEmailPackage)
{
    const std::vector<SubjectCase> cases = {
        {{"Subject: =?UTF-8?B?44CQ6YeN6KaB44CR5Lya6K2w44Gu44GK55+l44KJ44Gb?="}, "【重要】会議のお知らせ", "Gmail, UTF-8 B"},
        {{"Subject: =?iso-2022-jp?B?GyRCRWw1fhsoQg==?=", " =?iso-2022-jp?B?GyRCO1lFOSROJCpDTiRpJDsbKEI=?="}, "東京支店のお知らせ", "Outlook, folded ISO-2022-JP"},
        {{"Subject: =?ISO-2022-JP?B?GyRCRWw1fhsoQg==?= =?ISO-2022-JP?B?GyRCO1lFORsoQg==?="}, "東京支店", "two adjacent words"},
        {{"Subject: =?utf-8?Q?Caf=C3=A9_au_lait?="}, "Café au lait", "Q, accented Latin"},
        {{"Subject: =?utf-8?Q?=E2=9C=88=EF=B8=8F_Flight_to_=E9=82=A3=E8=A6=87?="}, "✈️ Flight to 那覇", "iPhone, emoji in Q"},
        {{"Subject: Re: =?UTF-8?B?6KaL56mN44KC44KK44Gu5Lu2IPCfjok=?="}, "Re: 見積もりの件 🎉", "Thunderbird, Re: and B"},
        {{"Subject: =?Shift_JIS?B?grKQv4uBj5EgTm8uNQ==?="}, "ご請求書 No.5", "Shift_JIS word"},
        {{"Subject: =?EUC-JP?B?xvzL3LjspM6378y+?="}, "日本語の件名", "EUC-JP word"},
        {{"Subject: \xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6\xE3\x81\xAE\xE3\x81\x94\xE6\xA1\x88\xE5\x86\x85"}, "𠮷野家のご案内", "raw UTF-8"},
        {{"Subject: This is a long", " subject line"}, "This is a long subject line", "folded plain text"},
        {{"Subject: [ml:123] =?ISO-2022-JP?B?GyRCRGpOYzJxGyhC?= (2)"}, "[ml:123] 定例会 (2)", "text around a word"},
        {{"Subject: =?iso-8859-1?Q?Ol=E1_Jo=E3o?= ok"}, "Olá João ok", "Latin-1 Q beside text"},
        {{"Subject:", " =?utf-8?B?44GC?="}, " あ", "empty first line"},
        {{"Subject: =?utf-8?B?44GC?=", "\x09=?utf-8?B?44GE?="}, "あい", "tab-folded words"},
        {{"Subject: =?windows-1252?q?=93quoted=94?="}, "“quoted”", "lower-case b, windows-1252"},
    };
    for (const SubjectCase& c : cases) {
        EXPECT_EQ(SubjectLine(MessageWithHeader(c.lines), TDecodeMode::All, TextEncoding::Utf8), c.shown) << c.why;
    }
}

// Jis mode shows message.Subject, the first line as the line scan kept it. The leading blank
// stays, continuation lines are ignored, and encoded words in other charsets are left as sent,
// apart from the closing marker.
TEST(SubjectLine, JisShowsTheFirstLineAsBefore)
{
    const std::vector<SubjectCase> cases = {
        {{"Subject: =?ISO-2022-JP?B?GyRCRWw1fhsoQg==?= =?ISO-2022-JP?B?GyRCO1lFORsoQg==?="}, " 東京 支店",
         "the leading blank and the blank between words stay"},
        {{"Subject: =?iso-2022-jp?B?GyRCRWw1fhsoQg==?=", " =?iso-2022-jp?B?GyRCO1lFOSROJCpDTiRpJDsbKEI=?="},
         " 東京", "the first line only"},
        {{"Subject: =?UTF-8?B?44GC?="}, " =?UTF-8?B?44GC", "other charsets stay, less their closing marker"},
        {{"Subject: =?ISO-2022-JP?B?GyhJMTIbKEI=?="}, " ?(I12", "half-width kana are not decoded"},
    };
    for (const SubjectCase& c : cases) {
        EXPECT_EQ(SubjectLine(MessageWithHeader(c.lines), TDecodeMode::Jis, TextEncoding::Utf8), c.shown) << c.why;
    }
}

// Characters with no Shift-JIS form come out as one fixed marker; the emoji and the accented
// letter both get the same bytes. The CR and LF inside the word each become '?'.
TEST(SubjectLine, ShiftJisOutputMarksWhatItCannotHold)
{
    const std::vector<SubjectCase> cases = {
        {{"Subject: =?UTF-8?B?5pel5pys?="}, "\x93\xFA\x96\x7B", "日本"},
        {{"Subject: =?UTF-8?B?8J+OiSDjgYrnpZ3jgYQ=?="}, "\x81\xAC \x82\xA8\x8Fj\x82\xA2", "🎉 お祝い"},
        {{"Subject: =?utf-8?Q?Caf=C3=A9?="}, "Caf\x81\xAC", "Café"},
        {{"Subject: =?utf-8?Q?a=0D=0Ab?="}, "a??b", "a line break in a word"},
    };
    for (const SubjectCase& c : cases) {
        EXPECT_EQ(SubjectLine(MessageWithHeader(c.lines), TDecodeMode::All, TextEncoding::Sjis), c.shown) << c.why;
    }
}

TEST(SubjectLine, ControlCharactersCannotSteerTheTerminal)
{
    // ESC appears both inside the encoded word and raw after it, and BEL appears inside the word;
    // all of them must become '?', while the rest of each sequence stays as text.
    const TMailMessage message = MessageWithHeader({"Subject: =?utf-8?Q?red=1B[31m_bell=07?= \x1B]0;x"});
    EXPECT_EQ(SubjectLine(message, TDecodeMode::All, TextEncoding::Utf8), "red?[31m bell? ?]0;x");
}

// Mail that the decoder of today's mail reads although Python's email leaves
// it as sent: raw ISO-2022-JP, as old Japanese mailers send it.
TEST(SubjectLine, RawIso2022JpIsDecoded)
{
    // Raw ISO-2022-JP is decoded even without a final return to ASCII. Between two folded raw runs
    // the blank is kept, unlike between two adjacent encoded words.
    const std::vector<SubjectCase> cases = {
        {{"Subject: \x1B$B@8$N>pJs\x1B(B"}, "生の情報", "raw JIS, back to ASCII at the end"},
        {{"Subject: Re: \x1B$BEl5~\x1B(B (2)"}, "Re: 東京 (2)", "text around the raw JIS"},
        {{"Subject: \x1B$BEl5~\x1B(B", " \x1B$B;YE9\x1B(B"}, "東京 支店", "folded raw JIS, the blank kept"},
        {{"Subject: \x1B$BEl5~\x1B(B =?UTF-8?B?44GC?="}, "東京 あ", "raw JIS beside an encoded word"},
        {{"Subject: \x1B$BEl5~"}, "東京", "no return to ASCII"},
    };
    for (const SubjectCase& c : cases) {
        EXPECT_EQ(SubjectLine(MessageWithHeader(c.lines), TDecodeMode::All, TextEncoding::Utf8), c.shown) << c.why;
    }
}

TEST(SubjectLine, FirstOfTwoSubjectFieldsUnderAllLastUnderJis)
{
    // Two Subject fields: All reads the first one with its continuation line, while Jis shows
    // whatever message.Subject holds.
    TMailMessage message = MessageWithHeader({"Subject: =?UTF-8?B?5pel5pys?=", " first", "Subject: second"});
    message.Subject = " second";  // what the line scan keeps: the last field
    EXPECT_EQ(SubjectLine(message, TDecodeMode::All, TextEncoding::Utf8), "日本 first");
    EXPECT_EQ(SubjectLine(message, TDecodeMode::Jis, TextEncoding::Utf8), " second");
}

// Bidirectional controls are kept for right-to-left text but isolated: the
// Subject is wrapped in FSI ... PDI (U+2068, U+2069), PDFs and PDIs that
// close nothing are dropped and what is left open is closed, so that no
// control reaches the text around it (another Subject of a notification).
TEST(SubjectLine, BidirectionalControlsAreIsolated)
{
    const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9", pdf = "\xE2\x80\xAC";
    const std::string rlo = "\xE2\x80\xAE", lri = "\xE2\x81\xA6", rlm = "\xE2\x80\x8F", alm = "\xD8\x9C";
    // The wrapper appears only when a bidirectional control occurs, so plain text stays unwrapped.
    // Every open isolate is closed with its own PDI; with two LRIs inside the wrapper, the result
    // ends with three PDIs.
    const std::vector<SubjectCase> cases = {
        {{"Subject: =?UTF-8?B?6KuL5rGC5pu4?=" + rlo + "fdp.exe"}, fsi + "請求書" + rlo + "fdp.exe" + pdf + pdi,
         "an open override is closed, the whole isolated"},
        {{"Subject: =?UTF-8?Q?a=E2=80=AEb=E2=80=ACc?="}, fsi + "a" + rlo + "b" + pdf + "c" + pdi, "a closed override, encoded"},
        {{"Subject: x" + pdi + rlo + "y"}, fsi + "x" + rlo + "y" + pdf + pdi, "a PDI that would close our isolate is dropped"},
        {{"Subject: x" + pdf + "y"}, fsi + "xy" + pdi, "a PDF that closes nothing is dropped"},
        {{"Subject: " + lri + "a" + rlo + "b" + pdi + "c"}, fsi + lri + "a" + rlo + "b" + pdi + "c" + pdi,
         "a PDI closes its isolate and the override in it"},
        {{"Subject: " + lri + lri + "a"}, fsi + lri + lri + "a" + pdi + pdi + pdi, "open isolates are closed"},
        {{"Subject: abc" + rlm + " " + alm}, fsi + "abc" + rlm + " " + alm + pdi, "marks are kept, isolated"},
        {{"Subject: plain text"}, "plain text", "no control: as it is"},
    };
    for (const SubjectCase& c : cases) {
        EXPECT_EQ(SubjectLine(MessageWithHeader(c.lines), TDecodeMode::All, TextEncoding::Utf8), c.shown) << c.why;
    }
}

// With no Subject field, and message.Subject left at its default, the result is an empty string,
// not a blank or an empty wrapper.
TEST(SubjectLine, NoSubjectIsAnEmptyLine)
{
    TMailMessage message;
    message.Header.Add("From: a@example.com");
    message.Header.Add("");
    EXPECT_EQ(SubjectLine(message, TDecodeMode::All, TextEncoding::Utf8), "");
}

}  // namespace
