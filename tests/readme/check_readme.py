#!/usr/bin/env python3
"""Runs the commands the README shows and compares what they print with what
the README shows under them.

The README's shell sessions are fenced ``console`` blocks: a line starting
with "$ " is a command a user types, the lines under it what it prints. Its
Octave sessions are fenced ``octave`` blocks: a line starting with
"octave:N> " is typed at Octave's prompt, each block one session that
scripts/octave.sh starts. A line "..." in the shown output stands for any
number of lines. A command must exit with status 0 unless the next command
is "echo $?", which then shows its status.

Everything runs in the order of the README in a fresh copy of the source
tree (the files git knows, committed or not) at ~/mervaxo, with HOME a
scratch folder that is shown as "~" in what they print. Given a SECTION (a
"## " heading), only the README's first command runs, and then the commands
of that section: what they need must follow from the first command alone.

Usage: check_readme.py SOURCE_DIR [SECTION]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 1500


def fresh_copy(src, dest):
    try:
        listed = subprocess.run(
            ["git", "-C", src, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True).stdout
        files = [f for f in listed.decode().split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = None
    if files is None:
        shutil.copytree(src, dest, symlinks=True,
                        ignore=shutil.ignore_patterns("build*", ".git"))
        return
    os.makedirs(dest)
    for f in files:
        if not os.path.lexists(os.path.join(src, f)):
            continue  # deleted but not yet committed
        os.makedirs(os.path.dirname(os.path.join(dest, f)), exist_ok=True)
        shutil.copy2(os.path.join(src, f), os.path.join(dest, f), follow_symlinks=False)


def blocks(readme):
    """Yields (section, kind, first line number, [(command, line number, [shown lines])])."""
    lines = readme.split("\n")
    k = 0
    section = ""
    while k < len(lines):
        if lines[k].startswith("## "):
            section = lines[k][3:].strip()
        m = re.match(r"^```(console|octave)\s*$", lines[k])
        if not m:
            k += 1
            continue
        kind, start = m.group(1), k + 1
        k += 1
        entries = []
        prompt = re.compile(r"^\$ (.*)$" if kind == "console" else r"^octave:(\d+)> (.*)$")
        while k < len(lines) and not lines[k].startswith("```"):
            p = prompt.match(lines[k])
            if p:
                if kind == "octave" and int(p.group(1)) != len(entries) + 1:
                    raise SystemExit(f"README.md:{k + 1}: Octave numbers this prompt "
                                     f"octave:{len(entries) + 1}>")
                entries.append([p.group(p.lastindex), k + 1, []])
            elif entries:
                entries[-1][2].append(lines[k])
            else:
                raise SystemExit(f"README.md:{k + 1}: output before the first command")
            k += 1
        k += 1
        yield section, kind, start, entries


def selected(readme, section):
    """The blocks to run: all of them, or the first command and SECTION's."""
    everything = list(blocks(readme))
    if section is None:
        return everything
    first = next(b for b in everything if b[1] == "console" and b[3])
    chosen = [b for b in everything if b[0] == section]
    if not chosen:
        raise SystemExit(f"README.md: no commands under a heading '## {section}'")
    return [(first[0], first[1], first[2], first[3][:1])] + chosen


def normalise(text, home):
    text = text.replace(home, "~")
    out = [line.rstrip() for line in text.split("\n")]
    while out and out[-1] == "":
        out.pop()
    return out


def matches(shown, actual):
    """shown may hold "..." lines, each standing for any number of lines."""
    shown = [line.rstrip() for line in shown]
    while shown and shown[-1] == "":
        shown.pop()
    memo = {}

    def at(i, j):
        if (i, j) not in memo:
            if i == len(shown):
                r = j == len(actual)
            elif shown[i] == "...":
                r = any(at(i + 1, jj) for jj in range(j, len(actual) + 1))
            else:
                r = j < len(actual) and shown[i] == actual[j] and at(i + 1, j + 1)
            memo[(i, j)] = r
        return memo[(i, j)]

    return at(0, 0)


def report(where, command, shown, actual):
    print(f"FAILED README.md:{where}: {command}\n--- the README shows:")
    print("\n".join(shown))
    print("--- it prints:")
    print("\n".join(actual))


def octave_string(text):
    return "'" + text.replace("'", "''") + "'"


def main():
    src = os.path.abspath(sys.argv[1])
    section = sys.argv[2] if len(sys.argv) > 2 else None
    with open(os.path.join(src, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    scratch = tempfile.mkdtemp(prefix="mervaxo-readme-")
    failures = 0
    ran = 0
    try:
        home = os.path.join(scratch, "home")
        clone = os.path.join(home, "mervaxo")
        os.makedirs(home)
        fresh_copy(src, clone)
        env = dict(os.environ, HOME=home)
        for _, kind, start, entries in selected(readme, section):
            if kind == "console":
                status = 0
                for n, (command, line, shown) in enumerate(entries):
                    if command.strip() == "echo $?":
                        actual = [str(status)]
                    else:
                        r = subprocess.run(["bash", "-c", command], cwd=clone, env=env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT, timeout=TIMEOUT)
                        status = r.returncode
                        actual = normalise(r.stdout.decode(errors="replace"), home)
                        following = entries[n + 1][0].strip() if n + 1 < len(entries) else ""
                        if status != 0 and following != "echo $?":
                            print(f"FAILED README.md:{line}: {command}: exit status {status}")
                            print("\n".join(actual))
                            failures += 1
                            continue
                    ran += 1
                    if not matches(shown, actual):
                        report(line, command, shown, actual)
                        failures += 1
            else:
                # One Octave session: each line is evaluated as typed; an
                # error is printed as Octave prints it and the session goes on.
                script = []
                for n, (command, _, _) in enumerate(entries):
                    script.append(f"printf ('@@{n}@@\\n');")
                    script.append(f"eval ({octave_string(command)}, "
                                  "'fprintf (stdout, \"error: %s\\n\", lasterr ())');")
                script.append(f"printf ('@@{len(entries)}@@\\n');")
                r = subprocess.run([os.path.join(clone, "scripts", "octave.sh")], cwd=clone,
                                   env=env, input="\n".join(script).encode() + b"\n",
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   timeout=TIMEOUT)
                text = r.stdout.decode(errors="replace")
                parts = re.split(r"^@@(\d+)@@\n", text, flags=re.M)
                outputs = {int(parts[i]): parts[i + 1] for i in range(1, len(parts) - 1, 2)}
                if r.returncode != 0 or len(entries) not in outputs:
                    print(f"FAILED README.md:{start}: the Octave session ended with "
                          f"{r.returncode}:\n{text}")
                    failures += 1
                    continue
                for n, (command, line, shown) in enumerate(entries):
                    ran += 1
                    actual = normalise(outputs.get(n, ""), home)
                    if not matches(shown, actual):
                        report(line, f"octave:{n + 1}> {command}", shown, actual)
                        failures += 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if ran == 0:
        print("FAILED: the README shows no commands")
        return 1
    print(f"{ran} README commands run, {failures} differ from what the README shows")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
