"""What the dump-tool oracles share: the corpora of messages, and running a
dump tool over them.

  shapes    messages shaped like today's mailers' (mail_shapes.py), and the
            script's own further shapes
  samples   the sample messages of Python's own test suite, but those the
            script names as known differences
"""

import os
import subprocess
import tempfile

import mail_shapes
from mail_oracle import SAMPLES_DIR


def corpus(name, known_differences, more_shapes=()):
    """The messages of a corpus as (label, bytes)."""
    if name == "shapes":
        named = [("shape %d" % i, m) for i, m in enumerate(mail_shapes.all_messages())]
        return named + [("further shape %d" % i, m) for i, m in enumerate(more_shapes)]
    named = []
    for n in sorted(n for n in os.listdir(SAMPLES_DIR) if n.startswith("msg_") and n not in known_differences):
        with open(os.path.join(SAMPLES_DIR, n), "rb") as f:
            named.append((n, f.read()))
    return named


def dump_lines(dump, named):
    """The dump tool's output lines over the messages, each written to a file
    of its own: the tool numbers them in this order."""
    with tempfile.TemporaryDirectory() as work:
        paths = []
        for i, (_, data) in enumerate(named):
            paths.append(os.path.join(work, "m%d" % i))
            with open(paths[-1], "wb") as f:
                f.write(data)
        out = subprocess.run([os.path.abspath(dump)] + paths, capture_output=True, check=True).stdout
    return out.decode("ascii").splitlines()


def report(corpus_name, named, problems):
    for problem in problems:
        print(problem)
    print("%s: %d messages, %d problem(s)" % (corpus_name, len(named), len(problems)))
    return 1 if problems else 0
