#!/usr/bin/python3
"""Python's mailbox.Maildir reads every message tovik delivers, byte for
byte, sees the read flag where tovik set it, and its email parser reads the
same header."""

import argparse
import email
import email.policy
import mailbox
import os
import subprocess
import sys
import tempfile

MESSAGES = [
    b"From: a@example.com\nSubject: plain\n\nbody\n",
    b"From: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= <b@example.jp>\n"
    b"Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\n\n\x1b$B$3$s$K$A$O\x1b(B\n",
    # No final line end, a line that looks like a POP3 terminator, 8-bit text.
    b"Subject: edges\n\n.\n..\nFrom the start\n\xe6\x97\xa5\xe6\x9c\xac",
    b"Subject: empty body\n\n",
    b"",
    b"Content-Type: multipart/mixed; boundary=b\nSubject: parts\n\n--b\n\npart\n--b--\n",
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deliver", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for index, data in enumerate(MESSAGES):
            path = os.path.join(tmp, "m%d.eml" % index)
            with open(path, "wb") as out:
                out.write(data)
            files.append(path)
        root = os.path.join(tmp, "Maildir")
        ids = subprocess.run([args.deliver, root, "deliver", *files], check=True,
                             capture_output=True, text=True).stdout.split()
        if len(ids) != len(MESSAGES):
            sys.exit("delivered %d of %d" % (len(ids), len(MESSAGES)))
        subprocess.run([args.deliver, root, "read", ids[1]], check=True)

        box = mailbox.Maildir(root, factory=None, create=False)
        keys = set(box.keys())
        for index, (key, data) in enumerate(zip(ids, MESSAGES)):
            if key not in keys:
                failures.append("message %d (%s) not seen by mailbox.Maildir" % (index, key))
                continue
            if box.get_bytes(key) != data:
                failures.append("message %d: bytes differ" % index)
            message = box.get_message(key)
            want_flags = "S" if index == 1 else ""
            want_dir = "cur" if index == 1 else "new"
            if message.get_flags() != want_flags or message.get_subdir() != want_dir:
                failures.append("message %d: flags %r in %s" % (index, message.get_flags(), message.get_subdir()))
        listed = subprocess.run([args.deliver, root, "list"], check=True,
                                capture_output=True).stdout.decode("utf-8")
        ours = {}
        for line in listed.splitlines():
            key, sender, subject = line.split("\t")
            ours[key] = (sender, subject)
        for index, (key, data) in enumerate(zip(ids, MESSAGES)):
            parsed = email.message_from_bytes(data, policy=email.policy.default)
            subject = str(parsed.get("Subject", ""))
            sender = ""
            if parsed.get("From") is not None and parsed["From"].addresses:
                address = parsed["From"].addresses[0]
                sender = address.display_name or address.addr_spec
            if ours.get(key) != (sender, subject):
                failures.append("message %d: we list %r, Python reads %r" % (index, ours.get(key), (sender, subject)))
        if keys - set(ids):
            failures.append("unexpected messages: %r" % (keys - set(ids)))
        for sub in ("new", "cur", "tmp"):
            mode = os.stat(os.path.join(root, sub)).st_mode & 0o777
            if mode != 0o700:
                failures.append("%s has mode %o" % (sub, mode))
        for sub in ("new", "cur"):
            for name in os.listdir(os.path.join(root, sub)):
                mode = os.stat(os.path.join(root, sub, name)).st_mode & 0o777
                if mode != 0o600:
                    failures.append("%s/%s has mode %o" % (sub, name, mode))
        if os.listdir(os.path.join(root, "tmp")):
            failures.append("tmp/ not empty")
    for failure in failures:
        print(failure)
    print("%d messages, %d failures" % (len(MESSAGES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
