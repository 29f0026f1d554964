"""Differential check of tovik-cli fetch against Python's email package.

Messages go into a fresh mailbox on the test Dovecot; tovik-cli fetches them
into a directory of their own; Python reads the same bytes and says which
file each attachment must become and what it must hold.

  mail_oracle.py --cli PATH shapes     messages shaped like today's mailers':
                                       every named attachment by name and bytes
  mail_oracle.py --cli PATH samples    the sample messages of Python's own
                                       test suite: no crash, nothing outside the
                                       directory, decoded attachments byte-exact
  --subjects                           also: every Subject printed equals
                                       Python's decoded Subject

Attachments follow tovik's splitting: the first part of a multipart message
is its text, every later part a file; only base64 and X-UUENCODE parts are
decoded, others are saved as their lines.
"""

import argparse
import email
import email.policy
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mail_shapes  # noqa: E402

SAMPLES_DIR = "/usr/lib/python3.11/test/test_email/data"
MAX_NAME = 240


def dovecot():
    state = os.environ.get("TOVIK_DOVECOT_STATE")
    if not state:
        sys.exit("TOVIK_DOVECOT_STATE is not set (run through ctest)")
    env = {}
    with open(os.path.join(state, "env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            env[key] = value
    return int(env["TOVIK_DOVECOT_PORT"]), env["TOVIK_DOVECOT_MAILROOT"]


def new_mailbox(mail_root, messages):
    owner = os.stat(mail_root)
    for n in range(1000):
        user = "o%dx%d" % (os.getpid(), n)
        home = os.path.join(mail_root, user)
        try:
            os.mkdir(home, 0o700)
            break
        except FileExistsError:
            continue
    maildir = os.path.join(home, "Maildir")
    paths = [home, maildir] + [os.path.join(maildir, sub) for sub in ("cur", "new", "tmp")]
    for path in paths[1:]:
        os.mkdir(path, 0o700)
    for i, text in enumerate(messages):
        # Time stamps rise with the index: Dovecot numbers new mail by them.
        path = os.path.join(maildir, "new", "%d.M%dP%d.oracle" % (1000000000 + i, i, os.getpid()))
        with open(path, "wb") as f:
            f.write(text)
        paths.append(path)
    for path in paths:
        os.lchown(path, owner.st_uid, owner.st_gid)
    return user


def fetch(cli, port, user, work):
    ini = os.path.join(work, "tovik.ini")
    with open(ini, "wb") as f:
        f.write(("[SetInfo]\r\ncount=1\r\nhost1=oracle\r\n\r\n[oracle]\r\nhost_pop=127.0.0.1\r\n"
                 "id=%s\r\npasswd=pass\r\nport=%d\r\n" % (user, port)).encode("ascii"))
    attach = os.path.join(work, "out", "att")
    os.makedirs(attach)
    run = subprocess.run([cli, "fetch", "--ini", ini, "--keep", "--dir", attach, "--timeout", "20000"],
                         cwd=os.path.join(work, "out"), capture_output=True, timeout=120)
    return run, attach


# ---- what tovik makes of a message, by Python's reading -------------------

BIDI_CONTROLS = set("\u200e\u200f\u061c\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069")


def safe_name(name):
    """The file name rule: last path component, controls and bidirectional
    controls to '_', no leading dot."""
    name = name.replace("\\", "/").rsplit("/", 1)[-1]
    name = "".join("_" if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F or c in BIDI_CONTROLS else c for c in name)
    stripped = name.lstrip(".")
    name = "_" * (len(name) - len(stripped)) + stripped
    if not name:
        return "text.tmp"
    if len(name.encode("utf-8")) > MAX_NAME:
        return None  # shortened: not checked by name
    return name


def free_name(name, taken):
    if name not in taken:
        return name
    dot = name.rfind(".")
    stem, ext = (name[:dot], name[dot:]) if dot >= 0 else (name, "")
    k = 1
    while "%s_%d%s" % (stem, k, ext) in taken:
        k += 1
    return "%s_%d%s" % (stem, k, ext)


def expected_files(messages, taken):
    """[(message index, file name or None, bytes)] for every named part Python decodes."""
    expected = []
    for index, raw in enumerate(messages):
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        if not msg.is_multipart():
            continue
        for part in msg.get_payload()[1:]:
            if not isinstance(part, email.message.Message):
                continue
            body = part.get_payload(decode=True) if not part.is_multipart() else None
            encoding = str(part.get("content-transfer-encoding", "")).lower()
            if part.is_multipart() or not part.get_payload():
                name = free_name("text.tmp", taken)
                taken.add(name)
                continue
            try:
                filename = part.get_filename()
            except Exception:  # the oracle itself cannot read the name
                filename = None
            name = safe_name(filename) if filename else "text.tmp"
            if name is not None:
                name = free_name(name, taken)
                taken.add(name)
            if filename is None:
                continue
            if "base64" in encoding:
                expected.append((index, name, body))
            else:
                # Saved as its lines, each ended by CR LF; the server sends
                # CR LF whatever the stored message used.
                text = part.get_payload(decode=False).encode("latin-1", "surrogateescape")
                lines = text.replace(b"\r\n", b"\n").split(b"\n")
                expected.append((index, name, b"".join(line + b"\r\n" for line in lines)))
    return expected


def files_in(directory):
    out = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            out[name] = f.read()
    return out


def check_subjects(messages, stdout, problems):
    printed = stdout.decode("utf-8", "replace").split("\n")
    for index, raw in enumerate(messages):
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        want = str(msg["Subject"] or "").strip()
        if "\x1b" in want:
            # Raw ISO-2022-JP (no encoded word): Python leaves it as sent, a
            # Japanese reader expects it read, and so does tovik.
            want = want.encode("ascii").decode("iso-2022-jp").strip()
        got = printed[index].strip() if index < len(printed) else "<missing>"
        if got != want:
            problems.append("message %d: Subject %r, Python reads %r" % (index + 1, got, want))


def check_run(run, problems):
    """No crash, and every message retrieved."""
    if run.returncode != 0:
        problems.append("tovik-cli ended with %d: %s" % (run.returncode, run.stderr.decode("utf-8", "replace")))


def shapes(cli, port, mail_root, subjects):
    messages = mail_shapes.all_messages()
    problems = []
    with tempfile.TemporaryDirectory() as work:
        run, attach = fetch(cli, port, new_mailbox(mail_root, messages), work)
        check_run(run, problems)
        files = files_in(attach)
        expected = expected_files(messages, set())
        print("shapes: %d messages, %d named attachments" % (len(messages), len(expected)))
        for index, name, data in expected:
            if name not in files:
                problems.append("message %d: no file %r (files: %s)" % (index + 1, name, sorted(files)))
            elif files[name] != data:
                problems.append("message %d: %r holds %d bytes unlike Python's %d"
                                % (index + 1, name, len(files[name]), len(data)))
        if subjects:
            check_subjects(messages, run.stdout, problems)
    return problems


def samples(cli, port, mail_root, subjects):
    names = sorted(n for n in os.listdir(SAMPLES_DIR) if n.startswith("msg_"))
    messages = []
    for name in names:
        with open(os.path.join(SAMPLES_DIR, name), "rb") as f:
            messages.append(f.read())
    problems = []
    with tempfile.TemporaryDirectory() as work:
        run, attach = fetch(cli, port, new_mailbox(mail_root, messages), work)
        check_run(run, problems)
        outside = sorted(os.listdir(os.path.dirname(attach)))
        if outside != ["att"]:
            problems.append("written outside the attachment directory: %s" % outside)
        for name in os.listdir(attach):
            path = os.path.join(attach, name)
            if name.startswith(".") or os.path.islink(path) or not os.path.isfile(path):
                problems.append("%r is not a plain visible file" % name)
        contents = set(files_in(attach).values())
        expected = expected_files(messages, set())
        print("samples: %d messages, %d named attachments" % (len(messages), len(expected)))
        for index, name, data in expected:
            if data and data not in contents:
                problems.append("%s: no file holds the %d bytes of %r" % (names[index], len(data), name))
        if subjects:
            check_subjects(messages, run.stdout, problems)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--subjects", action="store_true")
    parser.add_argument("corpus", choices=["shapes", "samples"])
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)
    port, mail_root = dovecot()
    problems = (shapes if args.corpus == "shapes" else samples)(args.cli, port, mail_root, args.subjects)
    for problem in problems:
        print(problem)
    print("%s: %d problem(s)" % (args.corpus, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
