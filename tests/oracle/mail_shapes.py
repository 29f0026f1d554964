"""Messages shaped like what today's mailers send, written out by hand so
that the oracle (Python's email package) is not also their author.

Each shape is a function returning the message bytes with CR LF line ends.
"""

import base64
import urllib.parse

CRLF = "\r\n"


# Python's codec names as mailers label them.
MIME_NAMES = {"shift_jis": "Shift_JIS", "euc_jp": "EUC-JP", "iso-2022-jp": "ISO-2022-JP"}


def b_word(text, charset):
    data = text.encode(charset)
    return "=?%s?B?%s?=" % (MIME_NAMES.get(charset, charset), base64.b64encode(data).decode("ascii"))


def q_word(text, charset="utf-8"):
    out = []
    for byte in text.encode(charset):
        ch = chr(byte)
        if ch.isascii() and (ch.isalnum() or ch in ".-"):
            out.append(ch)
        elif ch == " ":
            out.append("_")
        else:
            out.append("=%02X" % byte)
    return "=?%s?Q?%s?=" % (charset, "".join(out))


def pct(text, charset="utf-8"):
    return urllib.parse.quote(text.encode(charset), safe="")


def raw(text):
    """UTF-8 text as the 8-bit line it is on the wire."""
    return text.encode("utf-8").decode("latin-1")


def payload(size, seed):
    """Deterministic bytes that are not text."""
    state = seed
    out = bytearray()
    for _ in range(size):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(state >> 23)
    return bytes(out)


def b64_lines(data, width=76):
    text = base64.b64encode(data).decode("ascii")
    return [text[i:i + width] for i in range(0, len(text), width)]


def message(header, parts, boundary, preamble="This is a multi-part message in MIME format."):
    """header: lines; parts: (header lines, body lines)."""
    lines = list(header) + [""]
    if preamble is not None:
        lines.append(preamble)
    for part_header, body in parts:
        lines.append("--" + boundary)
        lines.extend(part_header)
        lines.append("")
        lines.extend(body)
    lines.append("--" + boundary + "--")
    lines.append("")
    return CRLF.join(lines).encode("latin-1")


def attachment(content_type, name_params, disposition, data):
    header = ["Content-Type: " + content_type + name_params[0]] + name_params[1:]
    header.append("Content-Transfer-Encoding: base64")
    header.extend(disposition)
    return header, b64_lines(data)


def text_part(text="Hello.", charset="utf-8", encoding="base64"):
    if encoding == "base64":
        body = b64_lines(text.encode(charset))
    else:
        body = text.encode(charset).decode("latin-1").split("\n")
    return ["Content-Type: text/plain; charset=\"%s\"" % charset, "Content-Transfer-Encoding: " + encoding], body


def alternative(boundary, text, html):
    html_part = ["Content-Type: text/html; charset=\"UTF-8\"", "Content-Transfer-Encoding: 8bit"], [raw(html)]
    inner = message([], [text_part(text), html_part], boundary, preamble=None).decode("latin-1").split(CRLF)
    return ["Content-Type: multipart/alternative; boundary=\"%s\"" % boundary], inner[1:-1]


def gmail():
    name = "見積書_2026年12月.pdf"
    word = b_word(name, "UTF-8")
    subject = "【ご確認】見積書の送付について 📎"
    return message(
        ["MIME-Version: 1.0", "Date: Fri, 11 Dec 2026 10:00:00 +0900",
         "Message-ID: <CA+abc@mail.gmail.com>", "Subject: " + b_word(subject, "UTF-8"),
         "From: =?UTF-8?B?5bGx55Sw?= <yamada@gmail.example>", "To: sato@example.jp",
         "Content-Type: multipart/mixed; boundary=\"000000000000a1b2c3d4e5f60718\""],
        [alternative("000000000000a1b2c3d4e5f60717", "お世話になっております。", "<div>お世話になっております。</div>"),
         attachment("application/pdf", ["; ", "\tname=\"%s\"" % word],
                    ["Content-Disposition: attachment; ", "\tfilename=\"%s\"" % word, "X-Attachment-Id: f_abc1"],
                    payload(30000, 1))],
        "000000000000a1b2c3d4e5f60718")


def outlook():
    name = "議事録（第3回）.docx"
    word = b_word(name, "iso-2022-jp")
    subject = "第3回 定例会議の議事録を送付いたします"
    return message(
        ["Subject: " + b_word(subject[:9], "iso-2022-jp"), " " + b_word(subject[9:], "iso-2022-jp"),
         "Thread-Topic: x", "Content-Language: ja-JP", "MIME-Version: 1.0",
         "Content-Type: multipart/mixed;", "\tboundary=\"_004_TYCPR01MB1234567890ABCDEFprod_\""],
        [text_part("各位\r\n議事録を添付します。", "iso-2022-jp", "7bit"),
         attachment("application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                    [";", "\tname=\"%s\"" % word],
                    ["Content-Description: " + word,
                     "Content-Disposition: attachment;", "\tfilename=\"%s\";" % word, "\tsize=2000;",
                     "\tcreation-date=\"Fri, 11 Dec 2026 01:00:00 GMT\";",
                     "\tmodification-date=\"Fri, 11 Dec 2026 01:00:00 GMT\""],
                    payload(2000, 2))],
        "_004_TYCPR01MB1234567890ABCDEFprod_")


def thunderbird():
    name = "プロジェクト計画書_最終版_レビュー済み_2026年度下期.xlsx"
    # Whole escapes, but cut inside characters: the continuations must join
    # their bytes before the charset is applied.
    tokens = [pct(ch) for ch in name]
    tokens = [t[i:i + 3] if t.startswith("%") else t for t in tokens for i in range(0, len(t), 3)]
    segments = ["".join(tokens[0:13]), "".join(tokens[13:29]), "".join(tokens[29:])]
    return message(
        ["Subject: " + q_word("Re: 計画書（最終版）"), "User-Agent: Mozilla Thunderbird",
         "Content-Language: en-US", "MIME-Version: 1.0",
         "Content-Type: multipart/mixed; boundary=\"------------0aB1cD2eF3gH4iJ5kL6mN7oP\""],
        [text_part("Attached.", "UTF-8", "7bit"),
         attachment("application/vnd.ms-excel", [";", " name=\"%s\"" % b_word(name, "UTF-8")],
                    ["Content-Disposition: attachment;",
                     " filename*0*=UTF-8''" + segments[0] + ";",
                     " filename*1*=" + segments[1] + ";",
                     " filename*2*=" + segments[2]],
                    payload(5000, 3)),
         attachment("text/csv", ["; charset=UTF-8; name=\"data.csv\""],
                    ["Content-Disposition: attachment; filename*=UTF-8''%E3%83%87%E3%83%BC%E3%82%BF.csv"],
                    "列1,列2\r\n1,2\r\n".encode("utf-8"))],
        "------------0aB1cD2eF3gH4iJ5kL6mN7oP")


def iphone():
    return message(
        ["Content-Type: multipart/mixed; boundary=Apple-Mail-5F3A2B1C-9D8E-4F70-A1B2-C3D4E5F60718",
         "Content-Transfer-Encoding: 7bit", "Mime-Version: 1.0 (1.0)",
         "Subject: " + b_word("写真です 🌸", "utf-8"), "X-Mailer: iPhone Mail (21A350)"],
        [text_part("送ります", "utf-8", "7bit"),
         attachment("image/jpeg", ["; name=IMG_0042.jpeg"],
                    ["Content-Disposition: inline; filename=IMG_0042.jpeg"], payload(1500 * 1024, 4)),
         (["Content-Type: text/plain;", "\tcharset=utf-8", "Content-Transfer-Encoding: 7bit"],
          ["", raw("iPhoneから送信")])],
        "Apple-Mail-5F3A2B1C-9D8E-4F70-A1B2-C3D4E5F60718", preamble=None)


def japanese_business_jis():
    name = "ご請求書（１２月分）.pdf"
    return message(
        ["Subject: " + b_word("ご請求書送付のご案内（１２月分）", "iso-2022-jp"),
         "MIME-Version: 1.0", "X-Mailer: Becky! ver. 2.81",
         "Content-Type: Multipart/Mixed;", " boundary=\"--Next_Part(Fri_Dec_11_10_00_00_2026_123)--\""],
        [text_part("株式会社○○\r\n経理部", "iso-2022-jp", "7bit"),
         attachment("Application/Octet-Stream", [";", " name=\"%s\"" % b_word(name, "iso-2022-jp")],
                    ["Content-Disposition: attachment;", " filename=\"%s\"" % b_word(name, "iso-2022-jp")],
                    payload(4000, 5))],
        "--Next_Part(Fri_Dec_11_10_00_00_2026_123)--")


def japanese_shift_jis():
    name = "社内報_冬号.pdf"
    return message(
        ["Subject: " + b_word("社内報 冬号のお知らせ", "shift_jis"), "MIME-Version: 1.0",
         "Content-Type: multipart/mixed; boundary=\"=_sjis_part_0001\""],
        [text_part("ご確認ください。", "shift_jis", "base64"),
         attachment("application/pdf", ["; name=\"%s\"" % b_word(name, "shift_jis")],
                    ["Content-Disposition: attachment; filename=\"%s\"" % b_word(name, "shift_jis")],
                    payload(3000, 6))],
        "=_sjis_part_0001")


def japanese_euc_jp():
    name = "会議資料.pptx"
    return message(
        ["Subject: " + b_word("会議資料の件", "euc_jp"), "MIME-Version: 1.0",
         "Content-Type: multipart/mixed; boundary=\"euc-boundary-0002\""],
        [text_part("資料です。", "euc_jp", "base64"),
         attachment("application/octet-stream", ["; name*=EUC-JP''" + pct(name, "euc_jp")],
                    ["Content-Disposition: attachment; filename*=EUC-JP'ja'" + pct(name, "euc_jp")],
                    payload(2500, 7))],
        "euc-boundary-0002")


def names_to_make_safe():
    parts = [text_part("names", "us-ascii", "7bit")]
    for index, (params, disposition) in enumerate([
            ("; name=\".bash_profile\"", "attachment; filename=\".bash_profile\""),
            ("; name=\"../../etc/passwd\"", "attachment; filename=\"../../etc/passwd\""),
            ("; name=\"report.pdf\"", "attachment; FILENAME=report.pdf"),
            ("; name=\"report.pdf\"", "attachment; filename=\"report.pdf\""),
            ("", "attachment; filename=\"%s\"" % q_word("résumé final.pdf")),
            ("", "attachment; filename=\"%s\"" % b_word("😀 絵文字.png", "utf-8")),
            ("", "attachment; filename=\"%s\"" % b_word("invoice\u202efdp.exe", "utf-8"))]):
        parts.append(attachment("application/octet-stream", [params], ["Content-Disposition: " + disposition],
                                payload(700 + index, 10 + index)))
    parts.append((["Content-Type: text/plain; name=\"notes.txt\"", "Content-Transfer-Encoding: 7bit"],
                  ["first line", ".dot line", "last line"]))
    return message(["Subject: names", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"=_names_77\""],
                   parts, "=_names_77")


def raw_jis_subject():
    """An old Japanese mailer: ISO-2022-JP in the header as it is, no encoded word."""
    subject = "Re: 生の情報（ＪＩＳ）"
    return message(["Subject: " + subject.encode("iso-2022-jp").decode("ascii"), "MIME-Version: 1.0",
                    "Content-Type: multipart/mixed; boundary=\"raw-jis-3\""],
                   [text_part("本文", "iso-2022-jp", "7bit"),
                    attachment("application/octet-stream", ["; name=\"jis.bin\""], [], payload(900, 20))],
                   "raw-jis-3")


def two_subjects():
    """Two Subject fields: the first is the message's."""
    return message(["Subject: " + b_word("最初の件名", "UTF-8"), "Subject: second subject", "MIME-Version: 1.0",
                    "Content-Type: multipart/mixed; boundary=\"two-subjects-4\""],
                   [text_part("two", "us-ascii", "7bit"),
                    attachment("application/octet-stream", ["; name=\"two.bin\""], [], payload(800, 21))],
                   "two-subjects-4")


def nested_boundary():
    """A multipart inside whose boundary begins with the outer one, then an
    attachment after it: neither the inner delimiters nor a line quoting the
    outer one may end the outer part."""
    outer = "----=_NextPart_000_0012_01DA2B3C.4D5E6F70"
    quoting = (["Content-Type: text/plain; name=\"quote.txt\"", "Content-Transfer-Encoding: 7bit"],
               ["the delimiter looks like this: --" + outer, "x--" + outer + "--", "--" + outer + " and more"])
    return message(["Subject: nested", "MIME-Version: 1.0",
                    "Content-Type: multipart/mixed; boundary=\"%s\"" % outer],
                   [text_part("outer text", "us-ascii", "7bit"),
                    alternative(outer + "_alt", "inner text", "<p>inner</p>"),
                    quoting,
                    attachment("application/pdf", ["; name=\"after.pdf\""], [], payload(1200, 22))],
                   outer)


SHAPES = [gmail, outlook, thunderbird, iphone, japanese_business_jis, japanese_shift_jis, japanese_euc_jp,
          names_to_make_safe, raw_jis_subject, two_subjects, nested_boundary]


def all_messages():
    return [shape() for shape in SHAPES]
