"""Differential check of the MIME tree parser against Python's email package.

Each message is parsed by both; every leaf (a part without parts, depth
first) must agree in content type, file name and decoded bytes.

  tree_oracle.py --dump PATH shapes    messages shaped like today's mailers'
  tree_oracle.py --dump PATH samples   the sample messages of Python's own
                                       test suite, but those where we differ
                                       on purpose (KNOWN_DIFFERENCES)
"""

import argparse
import email
import email.policy
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle_corpus import corpus, dump_lines, report  # noqa: E402


KNOWN_DIFFERENCES = {
    # Python reads the fields of a delivery report as messages of their own.
    "msg_16.txt": "message/delivery-status",
    "msg_43.txt": "message/delivery-status",
    # Python reads the body of an external-body reference as a message.
    "msg_36.txt": "message/external-body",
    # Blanks at the end of a quoted-printable line are dropped (RFC 2045);
    # the nested multipart reuses its parent's boundary.
    "msg_15.txt": "quoted-printable trailing blanks",
}


def python_leaves(data):
    msg = email.message_from_bytes(data, policy=email.policy.compat32)
    leaves = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        if name is not None:
            name = str(email.header.make_header(email.header.decode_header(name)))
        body = part.get_payload(decode=True)
        if body is None:
            body = b""
        leaves.append((part.get_content_type(), name or "", body))
    return leaves


def dumped_leaves(dump, named):
    leaves = [[] for _ in named]
    for line in dump_lines(dump, named):
        index, ctype, name, body = line.split("\t")
        leaves[int(index)].append((ctype, bytes.fromhex(name).decode("utf-8"), bytes.fromhex(body)))
    return leaves


def compare(label, ours, theirs, problems):
    if len(ours) != len(theirs):
        problems.append("%s: %d leaves, Python %d" % (label, len(ours), len(theirs)))
        return
    for k, (a, b) in enumerate(zip(ours, theirs)):
        for what, x, y in zip(("type", "name", "bytes"), a, b):
            if x != y:
                problems.append("%s leaf %d: %s %r, Python %r" % (label, k, what, x[:60], y[:60]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("corpus", choices=["shapes", "samples"])
    args = parser.parse_args()
    named = corpus(args.corpus, KNOWN_DIFFERENCES)
    problems = []
    ours = dumped_leaves(args.dump, named)
    for (label, data), leaves in zip(named, ours):
        compare(label, leaves, python_leaves(data), problems)
    return report(args.corpus, named, problems)


if __name__ == "__main__":
    sys.exit(main())
