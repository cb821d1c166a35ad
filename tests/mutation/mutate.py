#!/usr/bin/env python3
"""Mutation testing of the program's sources.

Plants one fault at a time in src/ (a mutant), rebuilds incrementally in a
build directory of its own, runs the behaviour tests and the fuzz corpus
replays, puts the source back, and records whether a test failed (killed),
the tests hung past the time limit (timeout, also a kill), the mutant did not
compile (invalid) or every test passed (survived).

Operators, each applied at one place at a time:
  lt>le le>lt gt>ge ge>gt   a relational operator moved across its boundary
  eq>ne ne>eq               == and != swapped
  and>or or>and             && and || swapped
  plus1>minus1 minus1>plus1 `+ 1` and `- 1` swapped
  true>false false>true     the value of `return true;` / `return false;`
  del-stmt                  a statement that assigns or increments deleted
Comments, strings, preprocessor lines and the conditions of assert() and
static_assert() are left alone: they are no behaviour of the program.

Each mutant has a stable id, FILE:LINE:COLUMN:OPERATOR:HASH, the hash being
that of the text of its line(s); a result stored for an id still applies when
only the lines above it moved (same file, column, operator and line text).

Results live in tests/mutation/results/<part>.txt, one line a mutant:
  ID <tab> OPERATOR <tab> FILE:LINE <tab> OUTCOME <tab> DETAIL
so that a sweep can go on across sessions: mutants already recorded in any
file there are skipped unless --rerun is given. tests/mutation/equivalent.txt
lists the survivors that no input can tell from the program (ID, then a
reason), which --check accepts.

Code that the default build does not compile (a branch of #if that the
compiler takes only in a portable build) is found with the compiler's own
preprocessor and mutated in a second build configured with
-DLINECHAIN_PORTABLE=ON, when the project has that option; otherwise such
sites are skipped with a note, as are sites no build here compiles at all.

Examples:
  mutate.py --list --files 'src/merge/*.cc'     the sites, nothing is built
  mutate.py --files src/merge/chain.cc          sweep one file
  mutate.py --part 2/6                          a sixth of all sites
  mutate.py --sample 30 --seed 1 --check        a fixed sample, as CI runs it
  mutate.py --report                            totals of the stored results
"""

import argparse
import fcntl
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HERE = Path(__file__).resolve().parent
DEFAULT_RESULTS = HERE / "results"
EQUIVALENT = HERE / "equivalent.txt"
# Every source of the program but the Windows file, which no build here
# compiles, and the unit tests that live beside the code.
DEFAULT_FILES = ["src/**/*.cc", "src/**/*.h"]
EXCLUDED = ["src/**/*_test.cc", "src/platform/files_windows.cc"]
# Tests that are no behaviour of the program: the layout check and the
# manual page's lint. Slow tests are left out by label.
EXCLUDED_TESTS = r"^(format|tidy|manpage_lint_.*)$"
PORTABLE_OPTION = "LINECHAIN_PORTABLE"

OPERATORS = {
    "<": ("lt>le", "<="),
    "<=": ("le>lt", "<"),
    ">": ("gt>ge", ">="),
    ">=": ("ge>gt", ">"),
    "==": ("eq>ne", "!="),
    "!=": ("ne>eq", "=="),
    "&&": ("and>or", "||"),
    "||": ("or>and", "&&"),
}
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
# Words that start no expression statement: a statement beginning with one
# is a declaration, a jump or a definition, never deleted.
NOT_EXPRESSION = {
    "return", "break", "continue", "goto", "throw", "using", "typedef", "static_assert",
    "template", "case", "default", "const", "constexpr", "consteval", "constinit", "static",
    "inline", "volatile", "auto", "int", "bool", "char", "void", "unsigned", "signed", "long",
    "short", "double", "float", "struct", "class", "enum", "union", "extern", "thread_local",
    "mutable", "typename", "friend", "virtual", "explicit", "operator", "new", "delete",
    "namespace", "if", "for", "while", "switch", "do", "else", "try", "catch", "sizeof",
}
KEYWORDS_BEFORE_VALUE = {"return", "case", "co_return", "throw", "else", "do"}

# ---------------------------------------------------------------------------
# Reading C++: a lexer good enough to find operators outside comments,
# strings and preprocessor lines.

PUNCTUATORS = sorted(
    """>>= <<= <=> ->* ... :: -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= ##
    { } [ ] ( ) ; : , . ? ~ ! + - * / % ^ & | = < > #""".split(),
    key=len, reverse=True)
IDENT = re.compile(r"[A-Za-z_]\w*")
NUMBER = re.compile(r"\.?\d(?:[eEpP][+-]|[\w.']|)*")
STRING_PREFIX = {"L", "u", "U", "u8", "R", "LR", "uR", "UR", "u8R"}


@dataclass
class Token:
    kind: str  # ident, number, string, punct, pp
    text: str
    start: int  # offset in the file's text
    end: int
    line: int  # 1-based
    col: int  # 1-based


def lex(text):
    tokens = []
    i, n, line, line_start = 0, len(text), 1, 0
    at_line_start = True

    def add(kind, start, end):
        tokens.append(Token(kind, text[start:end], start, end, line, start - line_start + 1))

    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            line_start = i
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 2 if text.startswith("\\\n", i) else 1
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            line += text.count("\n", i, j)
            if "\n" in text[i:j]:
                line_start = text.rfind("\n", i, j) + 1
            i = j
            continue
        if c == "#" and at_line_start:
            start, start_line, start_col = i, line, i - line_start + 1
            while i < n and text[i] != "\n":
                if text.startswith("\\\n", i):
                    i += 2
                    line += 1
                    line_start = i
                else:
                    i += 1
            tokens.append(Token("pp", text[start:i], start, i, start_line, start_col))
            continue
        at_line_start = False
        m = IDENT.match(text, i)
        if m:
            word = m.group()
            j = m.end()
            if word in STRING_PREFIX and j < n and text[j] in "\"'":
                i = lex_string(text, i, j, word.endswith("R"))
                add("string", m.start(), i)
                line += text.count("\n", m.start(), i)
                continue
            add("ident", i, j)
            i = j
            continue
        m = NUMBER.match(text, i)
        if m:
            add("number", i, m.end())
            i = m.end()
            continue
        if c in "\"'":
            j = lex_string(text, i, i, False)
            add("string", i, j)
            i = j
            continue
        for p in PUNCTUATORS:
            if text.startswith(p, i):
                add("punct", i, i + len(p))
                i += len(p)
                break
        else:
            add("punct", i, i + 1)
            i += 1
    return tokens


def lex_string(text, start, quote_at, raw):
    """The end of the literal whose quote is at quote_at."""
    q = text[quote_at]
    if raw and q == '"':
        paren = text.index("(", quote_at)
        delim = ")" + text[quote_at + 1:paren] + '"'
        return text.index(delim, paren) + len(delim)
    i = quote_at + 1
    while i < len(text) and text[i] != q:
        i += 2 if text[i] == "\\" else 1
    return i + 1


# ---------------------------------------------------------------------------
# Mutation sites.


@dataclass
class Site:
    path: str  # relative to the repository
    line: int
    col: int
    op: str
    start: int  # offsets of the text replaced
    end: int
    replacement: str
    last_line: int
    digest: str = ""
    build: str = "default"  # or "portable"
    note: str = ""  # why it cannot run, when it cannot

    @property
    def id(self):
        return f"{self.path}:{self.line}:{self.col}:{self.op}:{self.digest}"

    @property
    def loose_key(self):
        return (self.path, self.col, self.op, self.digest)

    @property
    def where(self):
        return f"{self.path}:{self.line}"


def template_close(toks, i):
    """Index of the `>` (or `>>`) closing a template argument list opened at
    toks[i], or None when the `<` reads as a comparison."""
    depth, paren = 1, 0
    for j in range(i + 1, min(len(toks), i + 80)):
        t = toks[j]
        x = t.text
        if t.kind == "pp":
            return None
        if x in ("(", "["):
            paren += 1
        elif x in (")", "]"):
            if paren == 0:
                return None
            paren -= 1
        elif x in (";", "{", "}"):
            return None
        elif paren > 0:
            continue
        elif x == "<" and toks[j - 1].kind == "ident":
            depth += 1
        elif x == ">":
            depth -= 1
            if depth == 0:
                return j
        elif x == ">>":
            depth -= 2
            if depth <= 0:
                return j
        elif t.kind in ("ident", "number", "string") or x in ("::", ",", "...", "+", "-", ".",
                                                               "/", "%"):
            continue
        elif x == "*" and toks[j - 1].kind in ("ident", "number") and \
                toks[j + 1].kind in ("ident", "number"):
            continue  # a product among the arguments
            continue
        elif x in ("*", "&", "&&") and toks[j + 1].text in (">", ">>", ",", "*", "&", "const"):
            continue
        else:
            return None
    return None


def paren_span(toks, i):
    """Index of the parenthesis closing the one at toks[i]."""
    depth = 0
    for j in range(i, len(toks)):
        if toks[j].text == "(":
            depth += 1
        elif toks[j].text == ")":
            depth -= 1
            if depth == 0:
                return j
    return len(toks) - 1


def is_operand_end(t):
    return (t.kind in ("number", "string") or t.text in (")", "]")
            or (t.kind == "ident" and t.text not in KEYWORDS_BEFORE_VALUE))


def statements(toks):
    """(first, last) token indexes of every statement ending in `;`."""
    out = []
    start = 0
    paren = 0
    header = None  # paren depth at which an if/for/while/switch header closes
    stack = []  # per open brace: None for a block, else the state to restore

    for i, t in enumerate(toks):
        x = t.text
        if t.kind == "pp":
            start = i + 1
            continue
        if i == start and x in ("else", "do"):
            start = i + 1
            continue
        if i == start and x in ("if", "for", "while", "switch"):
            header = paren
        if x in ("(", "["):
            paren += 1
        elif x in (")", "]"):
            paren -= 1
            if x == ")" and header is not None and paren == header:
                header = None
                start = i + 1
        elif x == ";" and paren == 0:
            if i > start:
                out.append((start, i))
            start = i + 1
        elif x == "{":
            cur = toks[start:i]
            if not cur or block_opener(cur):
                stack.append(None)
                start = i + 1
            else:  # a lambda's body or a braced initialiser inside a statement
                stack.append((start, paren, header))
                start, paren, header = i + 1, 0, None
        elif x == "}":
            saved = stack.pop() if stack else None
            if saved is None:
                start = i + 1
            else:
                start, paren, header = saved
        elif x == ":" and paren == 0:
            cur = [c.text for c in toks[start:i]]
            if cur in (["public"], ["private"], ["protected"]) or (cur and cur[0] in ("case", "default")):
                start = i + 1
    return out


def block_opener(cur):
    """Whether `{` after the tokens `cur` of a statement opens a block: a
    namespace, class or function body rather than an initialiser or a lambda
    inside an expression."""
    if cur[0].text in ("namespace", "class", "struct", "enum", "union", "extern"):
        return True
    if cur[0].text == "return":
        return False
    depth = 0
    for c in cur:
        if c.text in ("(", "["):
            depth += 1
        elif c.text in (")", "]"):
            depth -= 1
        elif c.text == "=" and depth == 0:
            return False
    return cur[-1].text in (")", "const", "override", "noexcept", "final", "try")


def deletable(toks, first, last):
    """Whether toks[first:last] (without its `;`) is an expression statement
    that assigns or increments."""
    cur = toks[first:last]
    if any(a.text == "=" and b.text in ("delete", "default") for a, b in zip(cur, cur[1:])):
        return False  # a special member declared deleted or defaulted
    if not any(c.text in ASSIGNMENTS or c.text in ("++", "--") for c in cur):
        return False
    head = cur[0]
    if head.text in ("++", "--", "*"):
        return True
    if head.kind != "ident" or head.text in NOT_EXPRESSION:
        return False
    j = 1
    while j + 1 < len(cur) and cur[j].text == "::" and cur[j + 1].kind == "ident":
        j += 2
    if j >= len(cur):
        return False
    nxt = cur[j]
    if nxt.kind == "ident":
        return False  # `Type name ...`: a declaration
    if nxt.text == "<":
        close = template_close(toks, first + j)
        if close is not None and close + 1 < last:
            after = toks[close + 1]
            if after.kind == "ident" or after.text in ("&", "*", "&&"):
                return False
    if nxt.text in ("&", "*", "&&") and j + 1 < len(cur) and cur[j + 1].kind == "ident":
        return False  # `Type& name = ...`
    return True


def find_sites(path, text):
    toks = lex(text)
    # Tokens inside assert() and static_assert(): no behaviour of the program.
    quiet = set()
    for i, t in enumerate(toks):
        if t.text in ("assert", "static_assert") and i + 1 < len(toks) and toks[i + 1].text == "(":
            quiet.update(range(i, paren_span(toks, i + 1) + 1))
    opens, closes = set(), set()
    for i, t in enumerate(toks):
        if t.text == "<" and i > 0 and toks[i - 1].kind == "ident" and i not in closes:
            j = template_close(toks, i)
            if j is not None:
                opens.add(i)
                closes.add(j)

    sites = []

    def add(op, first, last, start, end, replacement):
        sites.append(Site(path, first.line, first.col, op, start, end, replacement, last.line))

    for i, t in enumerate(toks):
        if i in quiet or t.kind != "punct" and t.kind != "ident":
            continue
        x = t.text
        prev = toks[i - 1] if i > 0 else None
        nxt = toks[i + 1] if i + 1 < len(toks) else None
        if x in OPERATORS:
            if i in opens or i in closes or prev is None or prev.text == "operator":
                continue
            if x in ("&&", "||") and not is_operand_end(prev):
                continue
            if x == "&&" and (prev.text in ("auto", "const") or prev.text in (">", ">>")):
                continue  # a forwarding reference
            op, replacement = OPERATORS[x]
            add(op, t, t, t.start, t.end, replacement)
        elif x in ("+", "-") and nxt is not None and re.fullmatch(r"1[uUlL]*", nxt.text):
            if prev is None or not is_operand_end(prev):
                continue
            op = "plus1>minus1" if x == "+" else "minus1>plus1"
            add(op, t, t, t.start, t.end, "-" if x == "+" else "+")
        elif x == "return" and nxt is not None and nxt.text in ("true", "false"):
            if i + 2 < len(toks) and toks[i + 2].text == ";":
                op = "true>false" if nxt.text == "true" else "false>true"
                add(op, nxt, nxt, nxt.start, nxt.end, "false" if nxt.text == "true" else "true")
    for first, last in statements(toks):
        if first in quiet or not deletable(toks, first, last):
            continue
        a, b = toks[first], toks[last]
        # Replaced by an empty statement, keeping the line breaks so that
        # every later line keeps its number.
        gone = text[a.start:b.end]
        add("del-stmt", a, b, a.start, b.end, ";" + "\n" * gone.count("\n"))

    lines = text.split("\n")
    for s in sites:
        body = "\n".join(l.strip() for l in lines[s.line - 1:s.last_line])
        s.digest = hashlib.sha1(body.encode()).hexdigest()[:8]
    sites.sort(key=lambda s: (s.line, s.col, s.op))
    return sites


def describe(text, site):
    """The mutant in one line: the line as mutated, or the statement deleted."""
    if site.op == "del-stmt":
        return "deleted: " + " ".join(text[site.start:site.end].split())
    before = text[:site.start].rsplit("\n", 1)[-1]
    after = text[site.end:].split("\n", 1)[0]
    return (before + site.replacement + after).strip()


def mutated_text(text, site):
    return text[:site.start] + site.replacement + text[site.end:]


# ---------------------------------------------------------------------------
# Choosing files and sites.


def expand(patterns):
    out = set()
    for p in patterns:
        matches = [m for m in ROOT.glob(p) if m.is_file()]
        if not matches:
            sys.exit(f"mutate.py: no file matches {p}")
        out.update(m.relative_to(ROOT).as_posix() for m in matches)
    return out


def chosen_files(patterns):
    files = expand(patterns or DEFAULT_FILES)
    if not patterns:
        files -= expand_quiet(EXCLUDED)
    return sorted(files)


def expand_quiet(patterns):
    return {m.relative_to(ROOT).as_posix() for p in patterns for m in ROOT.glob(p)}


def part_of(site, n):
    key = "|".join(map(str, site.loose_key)).encode()
    return int(hashlib.sha1(key).hexdigest()[:8], 16) % n


# ---------------------------------------------------------------------------
# Builds.


@dataclass
class Build:
    name: str
    dir: Path
    extra: list = field(default_factory=list)
    ready: bool = False
    test_seconds: float = 0.0
    slowest: float = 0.0  # the slowest test of the last run that passed it
    # Tests seen failing without a mutant, or failing once and passing
    # alone: kept beside the build from run to run.
    flaky: set = field(default_factory=set)

    def load_flaky(self):
        f = self.dir / "flaky-tests.txt"
        self.flaky = set(f.read_text().split()) if f.exists() else set()

    def note_flaky(self, names):
        new = set(n for n in names if not n.startswith("(")) - self.flaky
        if new:
            self.flaky |= new
            (self.dir / "flaky-tests.txt").write_text("".join(n + "\n" for n in sorted(self.flaky)))


def has_portable_option():
    for f in [ROOT / "CMakeLists.txt", *sorted((ROOT / "cmake").glob("*.cmake"))]:
        if f.exists() and re.search(r"option\(\s*" + PORTABLE_OPTION + r"\b", f.read_text()):
            return True
    return False


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def configure(build, again=False):
    """Configures the build (once; `again` runs the configure step even so,
    which leaves a configured build as it is unless its settings changed)."""
    if not again and (build.dir / "CMakeCache.txt").exists() and \
            (build.dir / "compile_commands.json").exists():
        return
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    linker = []
    if shutil.which("ld.lld"):  # links the test programs in a fraction of the time
        linker = ["-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld"]
    cmd = ["cmake", "-S", str(ROOT), "-B", str(build.dir), *generator, *linker,
           "-DCMAKE_BUILD_TYPE=Debug",
           # Asserts on, as in every test build; no debug information, which
           # only slows the compiler and the linker down here.
           "-DCMAKE_CXX_FLAGS_DEBUG=-O0",
           # An index past a fixed array's end stops the program, as the
           # sanitize workflow's UBSan does: the one check of those
           # sanitizers that costs nearly nothing, and that a mutant of a
           # capacity check needs (a write one past a table that no output
           # shows). The standard library's own checks likewise stop a read
           # of an empty optional or past a container's end.
           "-DCMAKE_CXX_FLAGS=-fsanitize=bounds -fsanitize-undefined-trap-on-error "
           "-D_GLIBCXX_ASSERTIONS",
           "-DLINECHAIN_TESTS=ON", "-DLINECHAIN_WERROR=OFF", "-DLINECHAIN_FUZZ=OFF",
           "-DLINECHAIN_BENCH=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
           # Test lists are read when the tests run, so that a mutant that
           # breaks a test program's start is a failed test, not a failed build.
           "-DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST",
           *build.extra]
    r = run(cmd)
    if r.returncode != 0:
        sys.exit(f"mutate.py: configuring {build.dir} failed:\n{r.stdout}")


def compile_build(build, jobs):
    return run(["cmake", "--build", str(build.dir), "-j", str(jobs)])


def ctest(build, jobs, timeout, leave_out=()):
    """(outcome, failed test names, seconds) of a run of the behaviour tests
    (without those in `leave_out`). A test that fails or times out is run
    once more, alone: the mutant is killed by the tests that do so again, so
    that a test that failed only because the machine was busy (one that
    measures time) kills nothing; such a test joins build.flaky."""
    outcome, failed, seconds = ctest_once(build, jobs, timeout, leave_out=leave_out)
    for stop in (True, False):
        if outcome == "survived" or failed[0].startswith("("):
            return outcome, failed, seconds
        again, failed_again, more = ctest_once(build, 1, timeout, failed, stop=False)
        seconds += more
        if again != "survived":
            return again, failed_again, seconds
        build.note_flaky(failed)
        if not stop:
            break
        # What failed passes alone: the whole run once more, to its end.
        outcome, failed, more = ctest_once(build, jobs, timeout, stop=False, leave_out=leave_out)
        seconds += more
    return "survived", [], seconds


def whole_run_limit(build, timeout, only):
    """Seconds a ctest run may take: three times the unmutated run and one
    test's limit (before that run is measured, or for named tests alone,
    generously more)."""
    if only or not build.test_seconds:
        return timeout * (len(only) if only else 3) + 60
    return 3 * build.test_seconds + timeout


def ctest_once(build, jobs, timeout, only=None, stop=True, leave_out=()):
    """(outcome, failed test names, seconds) of one ctest run."""
    cmd = ["ctest", "--test-dir", str(build.dir), "-j", str(jobs), "--timeout",
           str(int(timeout)), "--no-tests=error"]
    if only:
        cmd += ["-R", "^(" + "|".join(re.escape(t) for t in only) + ")$"]
    else:
        excluded = EXCLUDED_TESTS
        if leave_out:
            excluded += "|^(" + "|".join(re.escape(t) for t in leave_out) + ")$"
        cmd += ["-LE", "slow", "-E", excluded]
    if stop:
        cmd.append("--stop-on-failure")
    t0 = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=whole_run_limit(build, timeout, only))
    except subprocess.TimeoutExpired:
        # ctest's stop at the first failure does not stop at a test that
        # times out, and a mutant that hangs every test would take each to
        # the limit: the run ends here, and the tests that hung are named.
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        hung = re.findall(r"Test +#\d+: (\S+) \.+\*+Timeout", out or "")
        return "timeout", hung[:1] or ["(the test run as a whole)"], time.monotonic() - t0
    except BaseException:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise
    seconds = time.monotonic() - t0
    times = [float(t) for t in re.findall(r"Passed\s+([0-9.]+) sec", out)]
    build.slowest = max(times, default=0.0)
    if proc.returncode == 0:
        return "survived", [], seconds
    failed = re.findall(r"^\s*\d+ - (\S+) \(([^)]*)\)", out, re.M)
    if any("Timeout" in why for _, why in failed):
        return "timeout", [name for name, why in failed if "Timeout" in why], seconds
    if failed:
        return "killed", [name for name, _ in failed], seconds
    # No test failed, but ctest did: a test program that cannot even list
    # its tests.
    last = [l for l in out.splitlines() if l.strip()][-1:] or ["ctest failed"]
    return "killed", ["(" + last[0].strip()[:100] + ")"], seconds


def compiled_lines(build, wanted):
    """For each file in `wanted`, the set of its lines that the build
    compiles (as its preprocessor leaves them), or None where no translation
    unit reaches the file."""
    db = json.loads((build.dir / "compile_commands.json").read_text())
    wanted_abs = {str((ROOT / w).resolve()): w for w in wanted}
    live = {w: set() for w in wanted}
    seen = set()
    # The program's own units first: they reach every header of src/.
    db.sort(key=lambda e: (not str(Path(e["file"]).resolve()).startswith(str(ROOT / "src")),
                           e["file"]))
    for entry in db:
        if seen == set(wanted) and not str(Path(entry["file"]).resolve()).startswith(
                str(ROOT / "src")):
            break
        args = entry.get("arguments") or shlex.split(entry["command"])
        cmd, skip = [], False
        for a in args:
            if skip:
                skip = False
                continue
            if a in ("-o", "-MT", "-MF", "-MQ"):
                skip = True
                continue
            if a in ("-c", "-MD", "-MMD"):
                continue
            cmd.append(a)
        r = subprocess.run(cmd + ["-E"], cwd=entry["directory"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
        if r.returncode != 0:
            continue
        current, line = None, 0
        for out_line in r.stdout.split("\n"):
            m = re.match(r'# (\d+) "([^"]*)"', out_line)
            if m:
                line = int(m.group(1))
                path = m.group(2)
                if not os.path.isabs(path):
                    path = os.path.join(entry["directory"], path)
                current = wanted_abs.get(os.path.realpath(path))
                if current:
                    seen.add(current)
                continue
            if current and out_line.strip():
                live[current].add(line)
            line += 1
    return {w: (live[w] if w in seen else None) for w in wanted}


def has_conditionals(text):
    return re.search(r"^\s*#\s*(if|ifdef|ifndef|elif|else)\b", text, re.M) is not None


def place_sites(sites, texts, builds, args):
    """Sets each site's build, or a note where no build here compiles it."""
    default, portable = builds["default"], builds.get("portable")
    conditional = sorted({s.path for s in sites if has_conditionals(texts[s.path])})
    plain = sorted({s.path for s in sites} - set(conditional))
    if not conditional and not any(p.endswith(".cc") for p in plain):
        return
    configure(default)

    def compiled_files():
        return {os.path.realpath(e["file"]) for e in
                json.loads((default.dir / "compile_commands.json").read_text())}

    db_files = compiled_files()
    if any(p.endswith(".cc") and os.path.realpath(ROOT / p) not in db_files for p in plain):
        configure(default, again=True)  # a source added since the build was configured
        db_files = compiled_files()
    for s in sites:
        if s.path in plain and s.path.endswith(".cc") and \
                os.path.realpath(ROOT / s.path) not in db_files:
            s.note = "no build here compiles this file"
    if not conditional:
        return
    live = compiled_lines(default, conditional)
    live_portable = None
    for s in sites:
        if s.path not in live:
            continue
        lines = live[s.path]
        if lines is not None and s.line in lines:
            continue
        if portable is None:
            s.note = (f"compiled only without the default build's fast paths; the project "
                      f"has no {PORTABLE_OPTION} option yet to build that")
            continue
        if live_portable is None:
            configure(portable)
            live_portable = compiled_lines(portable, conditional)
        lines = live_portable[s.path]
        if lines is not None and s.line in lines:
            s.build = "portable"
        else:
            s.note = "no build here compiles this line"


# ---------------------------------------------------------------------------
# Stored results.


@dataclass
class Result:
    id: str
    op: str
    where: str
    outcome: str
    detail: str = ""
    file: Path = None  # the results file that holds it

    @property
    def loose_key(self):
        path, line, col, op, digest = split_id(self.id)
        return (path, col, op, digest)

    @property
    def line(self):
        return split_id(self.id)[1]


def split_id(site_id):
    path, line, col, op, digest = site_id.rsplit(":", 4)
    return path, int(line), int(col), op, digest


class Store:
    """Results or equivalents by mutant id. bind() pairs them with the
    mutants of the code as it is: by the same id, or, for an id whose line
    moved, with a mutant of the same file, column, operator and line text,
    in order of lines, so that equal lines (two `return false;`) pair one to
    one and never two mutants with one record."""

    def __init__(self):
        self.by_id = {}
        self.bound = None  # mutant id -> stored id, once bind() has run

    def add(self, site_id, value):
        self.by_id[site_id] = value

    def bind(self, sites):
        self.bound = {}
        ids = {s.id for s in sites}
        moved = {}
        for rid in self.by_id:
            if rid in ids:
                self.bound[rid] = rid
                continue
            try:
                path, line, col, op, digest = split_id(rid)
            except ValueError:
                continue
            moved.setdefault((path, col, op, digest), []).append((line, rid))
        unpaired = {}
        for site in sorted(sites, key=lambda x: x.line):
            if site.id not in self.bound:
                unpaired.setdefault(site.loose_key, []).append(site)
        for key, group in unpaired.items():
            for site, (_, rid) in zip(group, sorted(moved.get(key, []))):
                self.bound[site.id] = rid
        return self

    def get(self, site):
        if self.bound is None:
            return self.by_id.get(site.id)
        rid = self.bound.get(site.id)
        return None if rid is None else self.by_id[rid]

    def unbound(self):
        """The stored ids that no mutant took."""
        taken = set(self.bound.values()) if self.bound is not None else set()
        return [rid for rid in self.by_id if rid not in taken]


def read_results(folder):
    store = Store()
    if not folder.is_dir():
        return store
    for f in sorted(folder.glob("*.txt")):
        for line in f.read_text().splitlines():
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) < 4:
                continue
            store.add(fields[0], Result(*fields[:4], fields[4] if len(fields) > 4 else "", f))
    return store


def read_equivalents():
    store = Store()
    if EQUIVALENT.exists():
        for line in EQUIVALENT.read_text().splitlines():
            if not line.strip() or line.startswith("#"):
                continue
            site_id, _, reason = line.strip().partition(" ")
            store.add(site_id, reason.strip())
    return store


def write_result(path, result):
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "a") as f:
        f.write("\t".join([result.id, result.op, result.where, result.outcome,
                           result.detail]).rstrip("\t") + "\n")


def drop_result(result):
    lines = result.file.read_text().splitlines(keepends=True)
    result.file.write_text("".join(l for l in lines if l.split("\t")[0] != result.id))


def tidy_results(path):
    """Keeps the last line of each id, sorted, so that the file diffs well."""
    if not path.exists():
        return
    rows = {}
    header = []
    for line in path.read_text().splitlines():
        if line.startswith("#"):
            if line not in header:
                header.append(line)
            continue
        if line.strip():
            rows[line.split("\t")[0]] = line

    def order(site_id):
        p, l, c, o, _ = split_id(site_id)
        return (p, l, c, o)

    path.write_text("".join(h + "\n" for h in header) +
                    "".join(rows[k] + "\n" for k in sorted(rows, key=order)))


# ---------------------------------------------------------------------------
# Planting a mutant, and always taking it out again.


class Planted:
    """The source file with one mutant in it while the block runs; the
    original bytes come back on leaving it, on an exception or Ctrl-C, and,
    should this process be killed outright, at the next start (from the copy
    kept beside the build)."""

    def __init__(self, backup_dir, path, original, mutated):
        self.backup = backup_dir / "planted.json"
        self.path = ROOT / path
        self.original = original
        self.mutated = mutated

    def __enter__(self):
        self.backup.parent.mkdir(parents=True, exist_ok=True)
        self.backup.write_text(json.dumps({"path": str(self.path), "text": self.original}))
        write_exact(self.path, self.mutated)
        return self

    def __exit__(self, *exc):
        write_exact(self.path, self.original)
        self.backup.unlink(missing_ok=True)
        return False


def write_exact(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def read_exact(path):
    with open(path, newline="") as f:
        return f.read()


def recover(backup_dir):
    backup = backup_dir / "planted.json"
    if backup.exists():
        saved = json.loads(backup.read_text())
        write_exact(Path(saved["path"]), saved["text"])
        backup.unlink()
        print(f"mutate.py: put back {saved['path']}, left mutated by an earlier run",
              file=sys.stderr)


def stop_on_signals():
    def raise_interrupt(signum, frame):
        raise KeyboardInterrupt(f"signal {signum}")
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, raise_interrupt)


# ---------------------------------------------------------------------------


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__.split("\n\n", 1)[1])
    ap.add_argument("--files", nargs="+", metavar="GLOB",
                    help="sources to mutate, relative to the repository (default: all of src/ "
                         "but the unit tests and the Windows file)")
    ap.add_argument("--part", metavar="K/N", help="only part K of N (stable as code changes)")
    ap.add_argument("--sample", type=int, metavar="N", help="N sites chosen by --seed")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--swept", action="store_true",
                    help="only files that stored results cover (the sample CI runs)")
    ap.add_argument("--list", action="store_true", help="list the sites, build nothing")
    ap.add_argument("--report", action="store_true",
                    help="totals per file and survivors from the stored results, build nothing")
    ap.add_argument("--results", type=Path, metavar="DIR",
                    help=f"where results are kept (default {DEFAULT_RESULTS.relative_to(ROOT)}; "
                         "a sample writes none unless given)")
    ap.add_argument("--rerun", action="store_true", help="run mutants already recorded too")
    ap.add_argument("--only", nargs="+", metavar="ID",
                    help="run just these mutants (ids as --list shows them), recorded or not")
    ap.add_argument("--survivors", action="store_true",
                    help="run only the mutants recorded as survivors, as after adding tests "
                         "(their records are replaced)")
    ap.add_argument("--prune", action="store_true",
                    help="drop stored results of the chosen files that match no mutant of "
                         "their code as it is now, and build nothing")
    ap.add_argument("--check", action="store_true",
                    help="exit 1 when a mutant survives that equivalent.txt does not hold")
    ap.add_argument("--build-dir", type=Path, default=ROOT / "build" / "mutation")
    ap.add_argument("--jobs", type=int, default=2, help="build and test jobs (default 2)")
    ap.add_argument("--timeout", type=float,
                    help="seconds a test may take (default: from the unmutated run)")
    return ap.parse_args()


def select_sites(args, results_dir):
    files = chosen_files(args.files)
    if args.swept:
        covered = {r.id.rsplit(":", 4)[0] for r in read_results(results_dir).by_id.values()}
        files = [f for f in files if f in covered]
        if not files:
            sys.exit(f"mutate.py: no stored results in {results_dir} cover the chosen files")
    texts = {f: read_exact(ROOT / f) for f in files}
    all_sites = [s for f in files for s in find_sites(f, texts[f])]
    sites = all_sites
    if args.only:
        wanted = Store()
        for site_id in args.only:
            wanted.add(site_id, True)
        wanted.bind(all_sites)
        sites = [s for s in sites if wanted.get(s)]
    if args.part:
        k, n = map(int, args.part.split("/"))
        if not 1 <= k <= n:
            sys.exit("mutate.py: --part K/N needs 1 <= K <= N")
        sites = [s for s in sites if part_of(s, n) == k - 1]
    return files, texts, sites, all_sites


def totals(sites, results, equivalents):
    rows = {}
    for s in sites:
        row = rows.setdefault(s.path, dict.fromkeys(
            ["sites", "planted", "killed", "timeout", "invalid", "survived", "equivalent"], 0))
        row["sites"] += 1
        r = results.get(s)
        if r is None:
            continue
        row["planted"] += 1
        row[r.outcome] = row.get(r.outcome, 0) + 1
        if r.outcome == "survived" and equivalents.get(s) is not None:
            row["equivalent"] += 1
    return rows


def print_totals(rows):
    cols = ["sites", "planted", "killed", "timeout", "invalid", "survived", "equivalent"]
    width = max([len(p) for p in rows] + [5])
    print(f"{'file':<{width}} " + " ".join(f"{c:>10}" for c in cols))
    total = dict.fromkeys(cols, 0)
    for path in sorted(rows):
        print(f"{path:<{width}} " + " ".join(f"{rows[path][c]:>10}" for c in cols))
        for c in cols:
            total[c] += rows[path][c]
    print(f"{'total':<{width}} " + " ".join(f"{total[c]:>10}" for c in cols))


def main():
    args = parse_args()
    # One run at a time per build: a second would find the first one's
    # mutant in the source and take it for the program.
    args.build_dir.mkdir(parents=True, exist_ok=True)
    lock = open(args.build_dir / "mutate.lock", "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        sys.exit(f"mutate.py: another run is using {args.build_dir}")
    recover(args.build_dir)  # before any source is read
    results_dir = args.results or DEFAULT_RESULTS
    files, texts, sites, all_sites = select_sites(args, results_dir)
    equivalents = read_equivalents().bind(all_sites)

    if args.prune:
        chosen = set(files)
        stored = read_results(results_dir).bind(all_sites)
        stale = [stored.by_id[rid] for rid in stored.unbound() if split_id(rid)[0] in chosen]
        for r in stale:
            drop_result(r)
        print(f"mutate.py: {len(stale)} stored result(s) matched no mutant and were dropped",
              file=sys.stderr)
        return 0

    if args.report:
        results = read_results(results_dir).bind(all_sites)
        print_totals(totals(sites, results, equivalents))
        for s in sites:
            r = results.get(s)
            if r is not None and r.outcome == "survived":
                reason = equivalents.get(s)
                print(f"survived: {s.id}  " + (f"(equivalent: {reason})" if reason is not None
                                              else "NOT LISTED AS EQUIVALENT"))
        return 0

    builds = {"default": Build("default", args.build_dir)}
    if has_portable_option():
        builds["portable"] = Build("portable", Path(str(args.build_dir) + "-portable"),
                                   [f"-D{PORTABLE_OPTION}=ON"])
    stop_on_signals()
    place_sites(sites, texts, builds, args)
    skipped = [s for s in sites if s.note]
    sites = [s for s in sites if not s.note]
    if args.sample is not None:
        sites = sorted(random.Random(args.seed).sample(sites, min(args.sample, len(sites))),
                       key=lambda s: (s.path, s.line, s.col, s.op))

    if args.list:
        for s in sites + skipped:
            tag = f"  [{s.build} build]" if s.build != "default" else ""
            tag += f"  [skipped: {s.note}]" if s.note else ""
            print(f"{s.id}{tag}\n    {describe(texts[s.path], s)}")
        print(f"{len(sites)} sites in {len(files)} files" +
              (f", {len(skipped)} skipped" if skipped else ""), file=sys.stderr)
        return 0

    for note in sorted({s.note for s in skipped}):
        n = sum(1 for s in skipped if s.note == note)
        print(f"mutate.py: {n} site(s) skipped: {note}", file=sys.stderr)

    # A sweep stores its results and skips what is stored; a sample runs
    # every mutant it draws, so that it tests the tests as they are now.
    sweeping = args.sample is None
    store_to = None
    if sweeping:
        part = "part{}of{}".format(*args.part.split("/")) if args.part else "all"
        store_to = results_dir / f"{part}.txt"
    elif args.results:
        store_to = results_dir / f"sample-{args.sample}-seed{args.seed}.txt"
    done = read_results(results_dir).bind(all_sites)
    if sweeping and args.survivors:
        sites = [s for s in sites if done.get(s) is not None and done.get(s).outcome == "survived"]
    elif sweeping and not args.rerun and not args.only:
        before = len(sites)
        sites = [s for s in sites if done.get(s) is None]
        if before != len(sites):
            print(f"mutate.py: {before - len(sites)} mutant(s) already recorded in "
                  f"{results_dir.relative_to(ROOT) if results_dir.is_relative_to(ROOT) else results_dir}"
                  f" (--rerun runs them again)", file=sys.stderr)
    if not sites:
        print("mutate.py: nothing to run", file=sys.stderr)
        return 0

    counts = {}
    survivors = []
    seconds = []
    interrupted = False
    touched = {store_to} if store_to else set()
    try:
        for build_name in ("default", "portable"):
            todo = [s for s in sites if s.build == build_name]
            if not todo:
                continue
            build = builds[build_name]
            prepare(build, args)
            for n, s in enumerate(todo, 1):
                t0 = time.monotonic()
                outcome, detail, built, tested = run_mutant(build, s, texts[s.path], args)
                took = time.monotonic() - t0
                seconds.append((took, built, tested))
                counts[outcome] = counts.get(outcome, 0) + 1
                r = Result(s.id, s.op, s.where, outcome, detail)
                if store_to:
                    # A mutant run again replaces its record where it is.
                    old = done.get(s) if sweeping else None
                    target = old.file if old is not None and old.file else store_to
                    if old is not None and old.id != s.id:
                        drop_result(old)  # recorded before the lines above it moved
                    write_result(target, r)
                    touched.add(target)
                listed = equivalents.get(s)
                if outcome == "survived":
                    survivors.append((s, listed))
                mark = " (listed as equivalent)" if outcome == "survived" and listed else ""
                print(f"[{n}/{len(todo)}] {s.id} {outcome}{mark} {detail} ({took:.1f} s)",
                      flush=True)
    except KeyboardInterrupt:
        interrupted = True
        print("mutate.py: interrupted; the source is as it was", file=sys.stderr)
    finally:
        for path in touched:
            tidy_results(path)

    planted = sum(counts.values())
    if planted:
        print(f"\n{planted} mutants: " + ", ".join(f"{counts[k]} {k}" for k in sorted(counts)))
        total, built, tested = (sum(col) / planted for col in zip(*seconds))
        print(f"{total:.1f} s a mutant on average ({built:.1f} s building, {tested:.1f} s "
              f"testing, {args.jobs} jobs; {sum(t for t, _, _ in seconds) / 60:.1f} minutes "
              f"in all)")
    unlisted = [s for s, listed in survivors if listed is None]
    for s, listed in survivors:
        print(f"survived: {s.id}" + (f"  (equivalent: {listed})" if listed else ""))
    if interrupted:
        return 130
    if args.check and unlisted:
        print(f"mutate.py: {len(unlisted)} mutant(s) survived that "
              f"{EQUIVALENT.relative_to(ROOT)} does not hold", file=sys.stderr)
        return 1
    return 0


def prepare(build, args):
    """Configures and builds the unmutated sources and runs the tests once:
    they must pass, and their time sets the timeout."""
    configure(build, again=True)
    r = compile_build(build, args.jobs)
    if r.returncode != 0:
        sys.exit(f"mutate.py: the unmutated sources do not build in {build.dir}:\n{r.stdout[-4000:]}")
    build.load_flaky()
    timeout = args.timeout or 120
    for attempt in range(3):
        outcome, failed, took = ctest(build, args.jobs, timeout)
        if outcome == "survived":
            break
        build.note_flaky(failed)
        print(f"mutate.py: without a mutant, {' '.join(failed)} failed; once more",
              file=sys.stderr)
    else:
        sys.exit(f"mutate.py: the tests fail without a mutant in {build.dir}: {' '.join(failed)}")
    build.test_seconds = took
    if not args.timeout:
        # A test of a hanging mutant is stopped well after the slowest test
        # of the unmutated run would have ended.
        args.timeout = max(10, round(3 * build.slowest))
    print(f"mutate.py: {build.name} build ready in {build.dir}; the tests take {took:.1f} s "
          f"unmutated (the slowest {build.slowest:.1f} s), {args.timeout:.0f} s per test is a "
          f"hang", file=sys.stderr)


def run_mutant(build, site, original, args):
    """(outcome, detail, seconds building, seconds testing)."""
    mutated = mutated_text(original, site)
    with Planted(build.dir, site.path, original, mutated):
        t0 = time.monotonic()
        r = compile_build(build, args.jobs)
        built = time.monotonic() - t0
        if r.returncode != 0:
            errors = [l for l in r.stdout.splitlines() if "error" in l]
            return "invalid", (errors[0] if errors else "build failed").strip()[:120], built, 0.0
        outcome, failed, tested = ctest(build, args.jobs, args.timeout)
    if outcome != "killed" or not failed or not set(failed) <= build.flaky:
        return outcome, " ".join(failed[:3]), built, tested
    # Killed only by tests that have failed without a mutant before: they
    # kill nothing if they fail without it now too, and the mutant is judged
    # by the others.
    t0 = time.monotonic()
    compile_build(build, args.jobs)
    unmutated, _, more = ctest_once(build, 1, args.timeout, failed, stop=False)
    tested += more
    if unmutated == "survived":
        return outcome, " ".join(failed[:3]), built, tested + time.monotonic() - t0 - more
    with Planted(build.dir, site.path, original, mutated):
        compile_build(build, args.jobs)
        outcome, others, more = ctest(build, args.jobs, args.timeout, leave_out=failed)
    tested += time.monotonic() - t0
    note = f"(left out, failing without a mutant too: {' '.join(failed)})"
    return outcome, " ".join(others[:3] + [note]), built, tested


if __name__ == "__main__":
    sys.exit(main())
