"""Runs the shell examples of Markdown pages as written, against a build.

Which blocks run: a block of code (fenced, or indented by four spaces) right
after a line `<!-- test -->` (blank lines between are allowed). In it:
  - `$ COMMAND` is a command; a following line that starts with `> ` carries
    it on (as the shell's second prompt shows a here-document or a quoted
    newline);
  - every other line is output that the command before it writes to
    standard output, compared line by line (trailing blanks and blank lines
    ignored; standard error is shown only when the test fails); `...`
    in a line matches any text, and a line that is `...` alone any number of
    lines. A command shown without output lines may print anything.
`<!-- test skip=N -->` leaves out the block's first N commands: the steps
that made the build under test (cmake), which the test does not redo.

Every command of a page runs, in order, in one shell (bash, with pipefail)
in a new temporary directory, so later commands see the files, the working
directory and the variables of earlier ones;
in it `build` is the build directory, the build's directory comes first on
PATH (its `hovra`), and HOVRA_GRID_DIR is unset. A command that fails, or
output that differs, fails the test with the page, line and difference.

Usage: run_doc_examples.py BUILD_DIR PAGE.md...
"""
import os
import re
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!--\s*test(?:\s+skip=(\d+))?\s*-->\s*$")
SEPARATOR = "__hovra_doc_example_done__"


def blocks(path):
    """(line number, skip, lines) of each marked block of the page."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        m = MARKER.match(lines[i])
        i += 1
        if not m:
            continue
        skip = int(m.group(1) or 0)
        while i < len(lines) and not lines[i].strip():
            i += 1
        start = i + 1
        body = []
        if i < len(lines) and lines[i].startswith("```"):
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            start += 1
        else:
            # Indented lines, and blank lines between them.
            while i < len(lines) and lines[i].startswith("    "):
                body.append(lines[i][4:])
                i += 1
                while i + 1 < len(lines) and not lines[i].strip() and lines[i + 1].startswith("    "):
                    body.append("")
                    i += 1
        if not body:
            sys.exit(f"{path}:{start - 1}: a test marker without a block after it")
        found.append((start, skip, body))
    return found


def commands(path, start, skip, body):
    """(line number, command text, expected output lines) of a block."""
    result = []
    for n, line in enumerate(body):
        if line.startswith("$ "):
            result.append([start + n, line[2:], []])
        elif line.startswith("> ") and result and not result[-1][2]:
            result[-1][1] += "\n" + line[2:]
        elif not result:
            sys.exit(f"{path}:{start + n}: output before any command: {line!r}")
        else:
            if line.strip():
                result[-1][2].append(line.rstrip())
    return result[skip:]


def line_matches(pattern, line):
    parts = [re.escape(p) for p in pattern.split("...")]
    return re.fullmatch(".*".join(parts), line) is not None


def output_matches(expected, actual):
    """Whether the lines match, `...` alone matching any run of lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(output_matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and line_matches(expected[0], actual[0]) and output_matches(
        expected[1:], actual[1:]
    )


def run_page(build, page, failures):
    steps = [c for b in blocks(page) for c in commands(page, *b)]
    if not steps:
        failures.append(f"{page}: no marked example")
        return 0
    env = dict(os.environ)
    env.pop("HOVRA_GRID_DIR", None)
    env["PATH"] = build + os.pathsep + env.get("PATH", "")
    env["LC_ALL"] = "C"
    with tempfile.TemporaryDirectory(prefix="hovra-doc-") as top:
        work = os.path.join(top, "work")
        os.mkdir(work)
        os.symlink(build, os.path.join(work, "build"))
        shell = subprocess.Popen(
            ["bash", "--noprofile", "--norc"], cwd=work, env=env, text=True,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        )
        # One shell for the page; each command's standard error goes to a
        # file of its own, and its status follows on a line of its own.
        script = ["set -o pipefail"]
        for n, (line, command, _) in enumerate(steps):
            script.append(f"{{ {command}\n}} 2>'{top}/err{n}'\necho \"{SEPARATOR} $?\"")
        out, _ = shell.communicate("\n".join(script) + "\n", timeout=600)
        errors = []
        for n in range(len(steps)):
            try:
                with open(os.path.join(top, f"err{n}"), encoding="utf-8", errors="replace") as f:
                    errors.append(f.read())
            except OSError:
                errors.append("")
    pieces = out.split("\n")
    k = 0
    for n, (line, command, expected) in enumerate(steps):
        actual = []
        while k < len(pieces) and not pieces[k].startswith(SEPARATOR):
            if pieces[k].strip():
                actual.append(pieces[k].rstrip())
            k += 1
        if k >= len(pieces):
            failures.append(f"{page}:{line}: the shell ended before `{command}` finished")
            return len(steps)
        status = int(pieces[k].split()[1])
        k += 1
        if status != 0:
            failures.append(
                f"{page}:{line}: `{command}` exited {status}:\n" + "\n".join(actual) + errors[n]
            )
            return len(steps)
        if expected and not output_matches(expected, actual):
            failures.append(
                f"{page}:{line}: `{command}` wrote\n  " + "\n  ".join(actual)
                + "\nwhere the page shows\n  " + "\n  ".join(expected)
                + ("\nand on standard error\n" + errors[n] if errors[n] else "")
            )
    return len(steps)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    failures = []
    for page in sys.argv[2:]:
        count = run_page(build, page, failures)
        print(f"{page}: {count} commands")
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
