/*
 * Tests ReadMessage, which turns raw message text into a view for reading: a body chosen from the
 * MIME tree and decoded to UTF-8, header fields decoded as the message list decodes them, and the
 * attachments found anywhere in the tree. JoinFlowed and HtmlAsText, the steps for format=flowed
 * text and for HTML-only bodies, are also tested alone.
 */
#include "mailbox/readable_message.h"

#include "platform/utf8.h"

#include <gtest/gtest.h>

using mailbox::HtmlAsText;
using mailbox::JoinFlowed;
using mailbox::ReadMessage;

TEST(ReadableBody, ShowsTheBodyInItsCharset)
{
    // In the flowed rows a line ending in a space joins the next, but "-- " stays as the signature
    // separator. With delsp=yes that space is removed as well, so "日本 " and "語" join as "日本語".
    struct Case {
        const char* name;
        std::string message;
        std::string body;
    } const cases[] = {
        {"no MIME at all", "Subject: x\n\nplain text\n", "plain text\n"},
        {"ISO-2022-JP with NEC row characters",
         "Content-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$BF|K\\\x1b(B \x1b$B-!-j\x1b(B\n", "日本 ①㈱\n"},
        {"ISO-2022-JP with NEC-selected IBM rows",
         "Content-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$By!|b\x1b(B\n", "纊髙\n"},
        {"Shift_JIS read as CP932", "Content-Type: text/plain; charset=Shift_JIS\n\n\x87\x40\x81\x60\xee\xe0\n",
         "①～髙\n"},
        {"EUC-JP", "Content-Type: text/plain; charset=EUC-JP\n\n\xc6\xfc\xcb\xdc\n", "日本\n"},
        {"base64 UTF-8", "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n\n5pel5pys\n",
         "日本"},
        {"quoted-printable Latin-1",
         "Content-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: quoted-printable\n\ncaf=E9 =\nau lait\n",
         "café au lait\n"},
        {"flowed, soft breaks joined",
         "Content-Type: text/plain; format=flowed\n\nOne long \nline.\n> quoted \n> too\n-- \nsig\n",
         "One long line.\n> quoted > too\n-- \nsig\n"},
        {"flowed with DelSp", "Content-Type: text/plain; format=flowed; delsp=yes\n\n日本 \n語\n", "日本語\n"},
        {"plain preferred over HTML",
         "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html\n\n<b>html</b>\n"
         "--b\nContent-Type: text/plain\n\nplain\n--b--\n",
         "plain"},
        {"HTML only, as text",
         "Content-Type: text/html; charset=UTF-8\n\n<html><head><style>p{}</style><script>alert(1)</script></head>"
         "<body><p>A &amp; B&nbsp;&lt;&#x65E5;&#26412;&gt;<br>next<img src=\"http://127.0.0.1:1/x.png\"><!-- c --></p>"
         "&bogus; &#0;</body></html>",
         "\nA & B <日本>\nnext\n&bogus; &#0;"},
        {"a named text part marked inline is the body",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
         "Content-Disposition: inline; filename=notes.txt\n\nread me\n--b--\n",
         "read me"},
        {"a multipart without a delimiter line shows as sent",
         "Content-Type: multipart/mixed; boundary=\"never\"\n\nno delimiter at all\n", "no delimiter at all\n"},
        {"a part that is an attachment is not the body",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; name=a.txt\n\nattached\n--b--\n", ""},
    };
    // The line break before a delimiter line belongs to the delimiter, so bodies taken from a
    // part, such as "plain" and "read me", have no final newline. A text part with a name but no
    // inline disposition counts as an attachment and leaves the body empty.
    for (const auto& c : cases) {
        // In the HTML row the head, style, script, img and comment vanish, &nbsp; gives a space
        // and <br> a line break, while &bogus; and &#0; stay as written.
        const auto message = ReadMessage(c.message);
        EXPECT_EQ(message.body, c.body) << c.name;
    }
}

TEST(ReadableBody, UnknownCharsetsAndBrokenMimeStillOpen)
{
    for (const char* raw : {
             "Content-Type: text/plain; charset=x-no-such-charset\n\n\xff\xfe text\n",
             "Content-Type: multipart/mixed; boundary=\"never\"\n\nno delimiter at all\n",
             "Content-Type: multipart/mixed\n\n--b\n\nno boundary parameter\n",
             "Content-Transfer-Encoding: base64\n\n!!!not base64\n",
             "\n\n\n",
             "",
         }) {
        const auto message = ReadMessage(raw);
        // Whatever goes wrong in charset, boundary or transfer encoding, the body must still come
        // out as valid UTF-8.
        EXPECT_TRUE(IsValidUtf8(message.body)) << raw;
    }
}

TEST(ReadableHeader, DecodesTheFieldsAsTheListDoes)
{
    const auto message = ReadMessage(
        "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\n"
        "To: =?UTF-8?Q?J=C3=BCrgen?= <j@example.de>, b@example.com\n"
        "Cc: c@example.com\n"
        "Date: Tue, 1 Jul 2003 10:52:37 +0200\n"
        "Subject: =?UTF-8?B?5pel5pys6Kqe?=\n =?UTF-8?Q?_more?=\n\nbody\n");
    // From, To and Cc keep the addresses and decode only the display names.
    EXPECT_EQ(message.from, "山田 <yamada@example.jp>");
    EXPECT_EQ(message.to, "Jürgen <j@example.de>, b@example.com");
    EXPECT_EQ(message.cc, "c@example.com");
    // The blank between the two encoded words is dropped, and " more" keeps the space that the Q
    // word encodes.
    EXPECT_EQ(message.subject, "日本語 more");
    EXPECT_EQ(message.date, 1057049557);
}

TEST(ReadableAttachments, ListsEveryAttachmentOfTheTreeWithItsSize)
{
    auto message = ReadMessage(
        "Content-Type: multipart/mixed; boundary=outer\n\n"
        "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n"
        "--inner\nContent-Type: text/plain\n\nbody\n"
        "--inner\nContent-Type: text/html\n\n<p>body</p>\n"
        "--inner--\n"
        "--outer\nContent-Type: image/png; name=\"=?UTF-8?B?5YaZ55yf?=.png\"\nContent-Transfer-Encoding: base64\n\n"
        "AAECAw==\n"
        "--outer\nContent-Type: message/rfc822\n\n"
        "Subject: forwarded\nContent-Type: multipart/mixed; boundary=deep\n\n"
        "--deep\nContent-Type: text/plain\n\nforwarded text\n"
        "--deep\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=deep.pdf\n\n%PDF\n"
        "--deep--\n"
        "--outer\nContent-Type: application/octet-stream\n\nunnamed\n"
        "--outer--\n");
    EXPECT_EQ(message.body, "body");
    // The html alternative is not an attachment, and the text part inside the forwarded message is
    // neither the body nor an attachment. That leaves the image, deep.pdf from the forwarded
    // message, and the unnamed octet-stream part.
    ASSERT_EQ(message.attachments.size(), 3u);
    EXPECT_EQ(message.attachments[0].name, "写真.png");
    // The base64 text decodes to the four bytes 0, 1, 2 and 3, with no added line break.
    EXPECT_EQ(message.attachments[0].part->body, std::string("\0\1\2\3", 4));
    EXPECT_EQ(message.attachments[1].name, "deep.pdf");
    EXPECT_EQ(message.attachments[1].part->body, "%PDF");
    EXPECT_EQ(message.attachments[2].name, "");
    EXPECT_EQ(message.attachments[2].contentType, "application/octet-stream");

    // The parts stay valid when the message is moved.
    const auto moved = std::move(message);
    // Each attachment points at a part, and this check shows that the pointer still reads the
    // right part after the message is moved.
    EXPECT_EQ(moved.attachments[1].part->body, "%PDF");
}

TEST(ReadableFlowed, JoinsOnlySoftBreaks)
{
    // CR LF input comes out with LF, the space that stuffs a leading "From" is removed, and a soft
    // break on the last line, with nothing to join, is kept.
    EXPECT_EQ(JoinFlowed("a \r\nb\r\n", false), "a b\n");
    EXPECT_EQ(JoinFlowed(" From stuffed\n", false), "From stuffed\n");
    EXPECT_EQ(JoinFlowed("last soft ", false), "last soft ");
    EXPECT_EQ(JoinFlowed("", false), "");
}

TEST(ReadableHtml, NeverKeepsMarkupOrScripts)
{
    // Tag names match regardless of case. An unclosed style or tag drops everything after it. CR
    // LF becomes a single space. Character references to a surrogate or past U+10FFFF stay as
    // written.
    EXPECT_EQ(HtmlAsText("<SCRIPT>evil()</SCRIPT>ok"), "ok");
    EXPECT_EQ(HtmlAsText("<style>unclosed"), "");
    EXPECT_EQ(HtmlAsText("a<unclosed tag"), "a");
    EXPECT_EQ(HtmlAsText("a\r\nb\tc"), "a b c");
    EXPECT_EQ(HtmlAsText("&#xD800;&#x110000;&#65;"), "&#xD800;&#x110000;A");
}

TEST(ReadableHtml, LeavesOutTheHead)
{
    struct Case {
        const char* name;
        const char* html;
        const char* text;
    } const cases[] = {
        {"title and meta", "<html><head><title>Newsletter</title><meta charset=utf-8></head><body>Hello</body></html>",
         "Hello"},
        {"title outside a head", "<title>T</title>Hello", "Hello"},
        {"head ended by the body alone", "<HEAD><Title>T</Title>junk<BODY>Hello", "Hello"},
        {"style and script in the head", "<head><style>p{}</style><script>x()</script>t</head>Hello", "Hello"},
        {"head that never ends loses its tag only", "<head>Hello<title>T</title> there", "Hello there"},
        {"header is not head", "<header>Hello</header>", "Hello"},
        {"several unclosed heads", "<head>a<head>b<title>T</title>", "ab"},
    };
    // A head ends at </head> or at <BODY>, and one that never ends loses only its tag. Title,
    // style and script are removed wherever they stand, and <header> is not taken as head.
    for (const auto& c : cases)
        EXPECT_EQ(HtmlAsText(c.html), c.text) << c.name;
}
