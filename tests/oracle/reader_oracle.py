"""The reader's body text against Python's email package.

For each message Python picks the body with get_body(('plain', 'html')) and
decodes it with get_content(); the reader must pick the same part and read
the same text from it. A text/plain body that is not format=flowed is shown
as it is, so the text shown must equal Python's too.

  reader_oracle.py --dump PATH shapes    messages shaped like today's mailers'
  reader_oracle.py --dump PATH samples   the sample messages of Python's own
                                         test suite, but those where we differ
                                         on purpose (KNOWN_DIFFERENCES)
"""

import argparse
import base64
import email
import email.policy
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle_corpus import corpus, dump_lines, report  # noqa: E402


KNOWN_DIFFERENCES = {
    # A message that is only an enclosed message (message/rfc822, a digest):
    # the reader shows the enclosed text; Python's get_body does not look
    # inside an enclosed message and finds no body.
    "msg_06.txt": "enclosed message",
    "msg_11.txt": "enclosed message",
    "msg_28.txt": "digest of enclosed messages",
    "msg_30.txt": "digest of enclosed messages",
    "msg_46.txt": "enclosed message",
    # A text part with a name and no Content-Disposition is a file sent
    # along: listed among the attachments, not shown as the body.
    "msg_44.txt": "named text parts",
    # Blanks at the end of a quoted-printable line are dropped (RFC 2045).
    "msg_15.txt": "quoted-printable trailing blanks",
}


def reader_shapes():
    """Bodies a reader meets beyond the attachment shapes: flowed text, HTML
    only (with a remote image), HTML before plain, multipart/related."""
    jis = "\u65e5\u672c\u8a9e\u306e\u672c\u6587\u3002\n".encode("iso-2022-jp")
    return [
        b"Subject: flowed\nContent-Type: text/plain; charset=utf-8; format=flowed; delsp=yes\n"
        b"Content-Transfer-Encoding: 8bit\n\n" + "\u65e5\u672c \n\u8a9e\n".encode() + b"> quoted \n> on\n",
        b"Subject: html\nContent-Type: text/html; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
        b"<p>caf=E9 <img src=3D\"http://127.0.0.1:9/t.png\"></p>\n",
        b"Subject: alt\nContent-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html\n\n<b>h</b>\n"
        b"--b\nContent-Type: text/plain; charset=iso-2022-jp\nContent-Transfer-Encoding: 7bit\n\n" + jis + b"--b--\n",
        b"Subject: related\nContent-Type: multipart/related; boundary=r\n\n--r\nContent-Type: text/html; charset=utf-8\n"
        b"Content-Transfer-Encoding: base64\n\n" + base64.encodebytes("<p>\u8a9e</p>".encode()) +
        b"--r\nContent-Type: image/png\nContent-ID: <i1>\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n--r--\n",
        b"Subject: mixed\nContent-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: application/pdf\n"
        b"Content-Disposition: attachment; filename=a.pdf\n\n%PDF\n--m\nContent-Type: text/plain; charset=shift_jis\n"
        b"Content-Transfer-Encoding: 8bit\n\n" + "\u3053\u3093\u306b\u3061\u306f\n".encode("shift_jis") + b"--m--\n",
    ]


def python_body(data):
    """(content type, text) of Python's body, or ("-", "") when it has none."""
    msg = email.message_from_bytes(data, policy=email.policy.default)
    body = msg.get_body(("plain", "html"))
    if body is None:
        return "-", ""
    return body.get_content_type(), body.get_content()


def not_split(data):
    """A multipart that Python could not split into parts either."""
    return not email.message_from_bytes(data, policy=email.policy.default).is_multipart()


def is_flowed(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    body = msg.get_body(("plain", "html"))
    return body is not None and (body.get_param("format") or "").lower() == "flowed"


def dumped_bodies(dump, named):
    bodies = {}
    for line in dump_lines(dump, named):
        index, ctype, text, shown = line.split("\t")
        bodies[int(index)] = (ctype, bytes.fromhex(text).decode("utf-8"), bytes.fromhex(shown).decode("utf-8"))
    return [bodies[i] for i in range(len(named))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("corpus", choices=["shapes", "samples"])
    args = parser.parse_args()
    named = corpus(args.corpus, KNOWN_DIFFERENCES, reader_shapes())
    problems = []
    ours = dumped_bodies(args.dump, named)
    for (label, data), (ctype, text, shown) in zip(named, ours):
        want_type, want_text = python_body(data)
        if want_type == "-" and ctype.startswith("multipart/") and not_split(data):
            continue  # not valid MIME: the reader shows it as sent, Python finds no body
        if ctype != want_type:
            problems.append("%s: body %s, Python %s" % (label, ctype, want_type))
        elif text != want_text:
            problems.append("%s: text %r, Python %r" % (label, text[:80], want_text[:80]))
        elif ctype == "text/plain" and not is_flowed(data) and shown != want_text:
            problems.append("%s: shown %r, Python %r" % (label, shown[:80], want_text[:80]))
    return report(args.corpus, named, problems)


if __name__ == "__main__":
    sys.exit(main())
