#!/usr/bin/env python3
"""Answer quality on a real source tree, through the real executable.

Indexes a copy of the tree (wall time and the size of the data folder), then:
- retrieval: documented functions sampled from the index with a fixed seed; two queries each, the
  first sentence of the doc comment with the function's name and any name written with "." or
  "::" (`syscall.Shutdown`: a named-symbol task, below) taken out ("doc sentence") and the
  name split into lower-case words ("name words": `newValue1` gives "new value 1"). The answer is
  the function's file. hit@1, hit@5 and MRR@10 over the first distinct files of the `search`
  command's output, next to a plain BM25 ranking of the tree's whole source files computed here
  (one tokeniser for documents and both query forms: letter and digit runs, split at case changes,
  lower-cased).
- dead code: a sample of the server's `find_dead_code` list of dead symbols (all of it, not the
  first rows; the unsure ones apart); an entry is truly unreferenced when its name, as a word,
  occurs in no line of another file of the tree that is no comment line (grep -w) and in no such
  line of its own file outside its own lines.
- impact edges: drawn evenly from the incoming edges that the server's `get_impact_graph` (depth 1)
  shows for sampled functions, and apart from those of them whose caller is in another file; an edge is a real call when the caller's lines call the name
  (`name(`) and the callee is bound there: same file, or the callee's owner (a method's type, else
  its package folder for Go, its file stem otherwise) is named as a word in the caller's file.
- context: the same doc sentences as tasks of the server's `context` tool (the router an agent
  calls first) at 16,000, 8,000 and 2,000 tokens, one server for all calls, its data folder set to
  neither index at start nor watch. From each answer (the compact task context: "[T] path (...)"
  heads the target files, "[D] path (...)" the dependency skeletons): whether its first target is
  the function's file, whether any target is, and whether any file whose code is shown (target or
  dependency) is; the answers that show no code, and of those the ones whose peripheral files,
  impact line or next steps tell of a ranked symbol; the tasks whose first target is one file at
  all three budgets. Beside `search`'s hit@1 for the doc sentences, with the goals: the first
  target right at least as often as `search`'s first file at every budget; no answer with a ranked
  symbol showing no code; the first target the same file at all three budgets for at least 95% of
  the tasks.
- named symbols: functions and methods sampled with the same seed, each written as its language
  writes it (Go `json.Marshal` and `Builder.WriteString`, Java `HashMap.resize`, Python
  `subprocess.run` and `Fraction.limit_denominator`; a written name that several sampled-from
  symbols share is left out), as the query of the server's `search` tool (is its first row the
  symbol?) and inside a task sentence ("fix NAME so that it handles an empty input") as a task of
  the `context` tool at 16,000, 8,000 and 2,000 tokens (is its first target the symbol's file,
  with the symbol's whole source shown in that file's block?). Goals: 0.95 for each.
Functions in test files are left out of the samples.
Prints one block per tree; "no file" counts the searches whose answer named no file. Standard library only; the index is read (read-only) for the sample.
"""

import argparse
import json
import math
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import time
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

SOURCE_EXTENSIONS = {
    ".go", ".java", ".py", ".pyi", ".rs", ".c", ".h", ".cc", ".cpp", ".cxx", ".hh", ".hpp",
    ".hxx", ".cs", ".js", ".jsx", ".mjs", ".cjs", ".ts", ".tsx",
}
DATA_FOLDER = ".tarn-wick"
# Files the index command writes into the repository; they are not part of the tree.
GENERATED = {"CLAUDE.md", ".tarn-wick.toml"}
TEST_PATH = re.compile(r"(^|/)(tests?|testdata|testing)/|_test\.go$|(^|/)test_[^/]*\.py$")
WORD = re.compile(r"[A-Z]+(?![a-z])|[A-Z]?[a-z]+|[0-9]+")
MRR_DEPTH = 10
# Functions with callers whose incoming edges make the pool the impact sample is drawn from.
IMPACT_TARGETS = 30


def words(text):
    """The one tokeniser of the BM25 ranking and of the name-words queries."""
    return [w.lower() for w in WORD.findall(text)]


# ---------------------------------------------------------------- tree and index


def copy_and_index(exe, tree, work, name):
    copy = os.path.join(work, f"bench-{name}")
    if os.path.exists(copy):
        shutil.rmtree(copy)
    shutil.copytree(tree, copy, symlinks=True, ignore=shutil.ignore_patterns(DATA_FOLDER))
    env = dict(os.environ, NO_COLOR="1")
    start = time.monotonic()
    run = subprocess.run([exe, "index", "--repo", copy], env=env, capture_output=True, text=True)
    seconds = time.monotonic() - start
    if run.returncode != 0:
        sys.exit(f"index failed on {copy}: {run.stderr[-2000:]}")
    files = re.search(r"Files indexed:\s+(\d+)", run.stdout)
    folder = os.path.join(copy, DATA_FOLDER)
    size = sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))
    return copy, seconds, size, int(files.group(1)) if files else -1


def source_files(repo):
    """Relative paths of the tree's source files, sorted."""
    out = []
    for root, dirs, files in os.walk(repo):
        dirs[:] = sorted(d for d in dirs if d != DATA_FOLDER and d != ".git")
        for f in files:
            if os.path.splitext(f)[1] in SOURCE_EXTENSIONS:
                path = os.path.join(root, f)
                if os.path.isfile(path) and not os.path.islink(path):
                    out.append(os.path.relpath(path, repo))
    return sorted(out)


def read_text(repo, rel):
    with open(os.path.join(repo, rel), "rb") as f:
        return f.read().decode("utf-8", "replace")


def open_index(repo):
    uri = "file:" + os.path.join(repo, DATA_FOLDER, "index.db") + "?mode=ro"
    return sqlite3.connect(uri, uri=True)


def functions(db):
    """(fqn, name, path, docstring) of every function and method outside tests, stable order."""
    rows = db.execute(
        "SELECT n.fqn, n.name, f.path, COALESCE(n.docstring, '') "
        "FROM nodes n JOIN files f ON f.id = n.file_id "
        "WHERE n.kind IN ('function', 'method') ORDER BY f.path, n.start_row, n.fqn").fetchall()
    return [r for r in rows if not TEST_PATH.search(r[2])]


def called_names(db):
    """Last name segments of the stored call targets: functions worth asking for their callers."""
    rows = db.execute("SELECT DISTINCT target_fqn FROM edges WHERE kind = 'calls'")
    return {re.split(r"::|\.", target)[-1] for (target,) in rows}


def spans(db):
    """fqn -> (path, first row, last row, kind) of every node (rows from 0)."""
    rows = db.execute("SELECT n.fqn, f.path, n.start_row, n.end_row, n.kind "
                      "FROM nodes n JOIN files f ON f.id = n.file_id")
    return {fqn: (path, start, end, kind) for fqn, path, start, end, kind in rows}


# ---------------------------------------------------------------- queries

COMMENT_MARK = re.compile(r"^\s*(///?|/\*\*?|\*/|\*|#+|\"\"\"|''')\s?")
INLINE_TAG = re.compile(r"\{@\w+\s+([^}]*)\}")
HTML_TAG = re.compile(r"</?[a-zA-Z][^>]*>")


def first_sentence(docstring):
    lines = []
    for line in docstring.splitlines():
        line = COMMENT_MARK.sub("", line).strip().rstrip("*/").strip()
        line = line.replace('"""', "").replace("'''", "").strip()
        if not line:
            if lines:
                break
            continue
        if line.startswith("@"):
            break
        lines.append(line)
    text = INLINE_TAG.sub(r"\1", " ".join(lines))
    text = HTML_TAG.sub("", text)
    end = re.search(r"\.(\s|$)", text)
    return (text[: end.start()] if end else text).strip()


# A name written as its language writes a qualified name: `syscall.Shutdown`, `io::Read`.
QUALIFIED_NAME = re.compile(r"(?<![\w.:])[A-Za-z_]\w*(?:(?:\.|::)[A-Za-z_]\w*)+")


def doc_query(name, docstring):
    sentence = re.sub(r"(?<![\w.])" + re.escape(name) + r"(?!\w)", " ", first_sentence(docstring))
    # A sentence naming a symbol as its language writes it ("wraps syscall.Shutdown") is a task
    # about that symbol, which `context` puts first: the named-symbol tasks measure those. Such
    # names are taken out here, as the function's own name is.
    if QUALIFIED_NAME.search(sentence):
        sentence = QUALIFIED_NAME.sub(" ", sentence)
    sentence = " ".join(sentence.split())
    return sentence if len(WORD.findall(sentence)) >= 3 else None


def name_query(name):
    return " ".join(words(name))


def sample_functions(funcs, count, rng):
    documented = []
    for fqn, name, path, doc in funcs:
        query = doc_query(name, doc) if doc.strip() else None
        if query and name_query(name):
            documented.append((fqn, name, path, query))
    rng.shuffle(documented)
    return documented[:count], len(documented)


# ---------------------------------------------------------------- rankings

# "### `fqn` (path) (...": a capsule heading with its file in the first parentheses.
HEADING_FILE = re.compile(r"^#{2,4} `[^`]*` \(([^()]+)\)")


def search_files(exe, repo, query):
    env = dict(os.environ, NO_COLOR="1")
    run = subprocess.run([exe, "search", query, "--repo", repo], env=env, capture_output=True,
                         text=True, errors="replace")
    ranked = []
    for line in run.stdout.splitlines():
        hit = HEADING_FILE.match(line)
        if hit and hit.group(1) not in ranked:
            ranked.append(hit.group(1))
    return ranked


class Bm25:
    """Okapi BM25 (k1 1.2, b 0.75) of whole files, counting only the queries' words."""

    def __init__(self, repo, paths, vocabulary):
        self.paths = paths
        self.lengths = []
        self.postings = {w: [] for w in vocabulary}
        for i, rel in enumerate(paths):
            tokens = words(read_text(repo, rel))
            self.lengths.append(len(tokens))
            for w, n in Counter(t for t in tokens if t in self.postings).items():
                self.postings[w].append((i, n))
        self.average = sum(self.lengths) / max(len(self.lengths), 1)

    def rank(self, query, depth):
        scores = Counter()
        total = len(self.paths)
        for w in set(words(query)):
            posting = self.postings.get(w, [])
            if not posting:
                continue
            idf = math.log(1 + (total - len(posting) + 0.5) / (len(posting) + 0.5))
            for i, n in posting:
                norm = 1.2 * (1 - 0.75 + 0.75 * self.lengths[i] / self.average)
                scores[i] += idf * n * 2.2 / (n + norm)
        best = sorted(scores.items(), key=lambda kv: (-kv[1], self.paths[kv[0]]))[:depth]
        return [self.paths[i] for i, _ in best]


def measures(rankings, answers):
    hit1 = hit5 = rr = 0.0
    for ranked, answer in zip(rankings, answers):
        if answer in ranked[:MRR_DEPTH]:
            rank = ranked.index(answer) + 1
            hit1 += rank == 1
            hit5 += rank <= 5
            rr += 1 / rank
    n = max(len(answers), 1)
    return hit1 / n, hit5 / n, rr / n


# ---------------------------------------------------------------- server


def serve_warm(repo):
    """Sets the copy's configuration so that the server neither re-indexes at start nor watches:
    the two keys go first (before any table), replacing those the index run wrote."""
    path = os.path.join(repo, ".tarn-wick.toml")
    kept = ""
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            kept = re.sub(r"(?m)^(auto_index|watch)\s*=.*\n?", "", f.read())
    with open(path, "w", encoding="utf-8") as f:
        f.write("auto_index = false\nwatch = false\n" + kept)


class Server:
    """`serve` over pipes: one JSON-RPC message a line; lines that are no JSON object and messages
    that answer no request of ours are skipped."""

    def __init__(self, exe, repo):
        env = dict(os.environ, NO_COLOR="1")
        self.proc = subprocess.Popen([exe, "serve", "--repo", repo], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                                     text=True, errors="replace")
        self.next_id = 0
        self.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                    "clientInfo": {"name": "finding-quality", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, message):
        self.proc.stdin.write(json.dumps(message) + "\n")
        self.proc.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("the server closed its output")
            try:
                answer = json.loads(line)
            except ValueError:
                continue
            if isinstance(answer, dict) and answer.get("id") == self.next_id:
                return answer

    def tool(self, name, arguments):
        answer = self.request("tools/call", {"name": name, "arguments": arguments})
        result = answer.get("result") or {}
        return "".join(c.get("text", "") for c in result.get("content", []))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


# ---------------------------------------------------------------- grep checks

DEAD_ROW = re.compile(r"^\| (\d+) \| (\w+) \| `([^`]*)` \| `([^`]*)`:L(\d+)-L(\d+) \|$")
IMPACT_ROW = re.compile(r"^  - `([^`]*)` \((\w+)\) `([^`]*)`:L(\d+)")


COMMENT_LINE = re.compile(r"^\s*(//|#|/\*|\*|--|;)")


def grep_files(repo, name):
    """Files of the tree holding `name` as a word (grep -w) outside comment lines, the data folder
    left out."""
    run = subprocess.run(["grep", "-rnwIF", f"--exclude-dir={DATA_FOLDER}", "--", name, "."],
                         cwd=repo, capture_output=True, text=True, errors="replace")
    files = set()
    for line in run.stdout.splitlines():
        path, _, rest = line.partition(":")
        _, _, text = rest.partition(":")
        if not COMMENT_LINE.match(text):
            files.add(os.path.normpath(path))
    return files - GENERATED


def word_outside(text, name, first, last):
    """Whether `name` stands as a word in a line of `text` outside lines first..last (1-based)
    that is no comment line."""
    pattern = re.compile(r"(?<!\w)" + re.escape(name) + r"(?!\w)")
    lines = text.splitlines()
    return any(pattern.search(line) and not COMMENT_LINE.match(line)
               for i, line in enumerate(lines, 1) if i < first or i > last)


def dead_code_check(server, repo, rng, count):
    listing = server.tool("find_dead_code", {"limit": 1000000})
    # Only the list of dead symbols: those whose name appears elsewhere are listed apart as unsure.
    sure = listing.split("\n## Unsure", 1)[0]
    entries = [m.groups() for m in map(DEAD_ROW.match, sure.splitlines()) if m]
    sample = rng.sample(entries, min(count, len(entries)))
    verdicts = []
    for _, kind, name, path, first, last in sample:
        others = grep_files(repo, name) - {os.path.normpath(path)}
        used = bool(others) or word_outside(read_text(repo, path), name, int(first), int(last))
        verdicts.append((not used, f"{kind} {name} {path}:{first}"))
    return len(entries), verdicts


def short_name(fqn):
    return re.split(r"::|\.", fqn)[-1]


def owner_word(target_fqn, target_path, kind):
    parts = re.split(r"::|\.", target_fqn)
    if kind == "method" and len(parts) >= 2:
        return parts[-2]
    stem = os.path.splitext(os.path.basename(target_path))[0]
    # A Go package and a Python package's __init__ are named by their folder.
    if target_path.endswith(".go") or stem == "__init__":
        return os.path.basename(os.path.dirname(target_path)) or parts[0]
    return stem


def calls_name(text, first, last, name):
    """Whether lines first..last (rows from 0) of `text` call `name` (type arguments allowed)."""
    lines = "\n".join(text.splitlines()[first: last + 1])
    return re.search(r"(?<!\w)" + re.escape(name) + r"\s*(<[^;()]*>\s*)?\(", lines) is not None


def is_real_call(repo, caller_fqn, target_fqn, nodes):
    if caller_fqn not in nodes or target_fqn not in nodes:
        return False
    caller_path, first, last, _ = nodes[caller_fqn]
    target_path, _, _, target_kind = nodes[target_fqn]
    name = short_name(target_fqn)
    text = read_text(repo, caller_path)
    if not calls_name(text, first, last, name):
        return False
    if os.path.normpath(caller_path) == os.path.normpath(target_path):
        return True
    owner = owner_word(target_fqn, target_path, target_kind)
    return re.search(r"(?<!\w)" + re.escape(owner) + r"(?!\w)", text) is not None


# ---------------------------------------------------------------- impact edges of shared names
# Files with one stem in different folders (Rust's many `mod.rs` and `os.rs`, C++ headers beside
# their sources) share qualified names: an edge between two such names is real when some pair of
# the symbols bearing them is.


def spans_by_name(db):
    """fqn -> every (path, first row, last row, kind) of the nodes bearing it."""
    out = {}
    rows = db.execute("SELECT n.fqn, f.path, n.start_row, n.end_row, n.kind "
                      "FROM nodes n JOIN files f ON f.id = n.file_id")
    for fqn, path, start, end, kind in rows:
        out.setdefault(fqn, []).append((path, start, end, kind))
    return out


def call_sites(repo, caller_fqn, target_fqn):
    """(path, row) of every stored call edge from `caller_fqn` to `target_fqn` (rows from 0)."""
    db = open_index(repo)
    try:
        # Stored targets are the names as the call wrote them ("PathBuf::new"): by last segment.
        name = short_name(target_fqn)
        rows = db.execute("SELECT file_path, start_row, target_fqn FROM edges WHERE "
                          "source_fqn = ? AND kind = 'calls' AND start_row IS NOT NULL",
                          (caller_fqn,)).fetchall()
        return [(path, row) for path, row, target in rows if short_name(target) == name]
    finally:
        db.close()


def is_real_call_at_site(repo, target_fqn, target, path, first, last):
    """Whether lines first..last (rows from 0) of `path` call the name, bound there: the same
    file, the owner named in the file, or (C++) one of the symbol's namespaces named there."""
    target_path, _, _, target_kind = target
    name = short_name(target_fqn)
    text = read_text(repo, path)
    if not calls_name(text, first, last, name):
        return False
    if os.path.normpath(path) == os.path.normpath(target_path):
        return True
    owners = [owner_word(target_fqn, target_path, target_kind)] + cpp_namespaces(target_fqn,
                                                                                 target_path)
    return any(re.search(r"(?<!\w)" + re.escape(o) + r"(?!\w)", text) for o in owners)


CPP_EXTENSIONS = {".h", ".hh", ".hpp", ".hxx", ".cc", ".cpp", ".cxx"}


def cpp_namespaces(target_fqn, target_path):
    """The namespaces a C++ symbol's qualified name holds (between the file stem and the name):
    a caller in the same namespace, or naming it, reaches it through any header."""
    if os.path.splitext(target_path)[1] not in CPP_EXTENSIONS:
        return []
    return [p for p in target_fqn.split("::")[1:-1] if p and p[0].islower()]


def is_real_call_of_any(repo, caller_fqn, target_fqn, shared):
    for caller in shared.get(caller_fqn, []):
        for target in shared.get(target_fqn, []):
            if is_real_call(repo, caller_fqn, target_fqn, {caller_fqn: caller, target_fqn: target}):
                return True
            if is_real_call_at_site(repo, target_fqn, target, caller[0], caller[1], caller[2]):
                return True
    # The caller's qualified name may be kept for another file's symbol: the call's own site.
    for path, row in call_sites(repo, caller_fqn, target_fqn):
        if any(is_real_call_at_site(repo, target_fqn, t, path, row, row + 2)
               for t in shared.get(target_fqn, [])):
            return True
    return False


def impact_check(server, repo, funcs, nodes, called, rng, count, shared=None):
    """Edges drawn evenly from the incoming edges of the first sampled functions that have any."""
    order = [f for f in funcs if f[1] in called]
    rng.shuffle(order)
    pool = []
    targets = 0
    for fqn, _, _, _ in order:
        if targets >= IMPACT_TARGETS:
            break
        answer = server.tool("get_impact_graph", {"symbol": fqn, "depth": 1, "direction": "in"})
        head = re.search(r"^## Impact Graph: `([^`]*)`", answer, re.M)
        if not head or head.group(1) != fqn:
            continue
        callers = [m.group(1) for m in map(IMPACT_ROW.match, answer.splitlines()) if m]
        targets += bool(callers)
        pool += [(caller, fqn) for caller in callers]
    where = lambda fqn: nodes[fqn][0] if fqn in nodes else "?"
    # Calls inside one file rarely bind wrongly: the edges across files are sampled apart too.
    across = [(caller, target) for caller, target in pool if where(caller) != where(target)]
    samples = []
    for edges in (pool, across):
        samples.append([(is_real_call_of_any(repo, caller, target, shared) if shared
                         else is_real_call(repo, caller, target, nodes),
                         f"{caller} ({where(caller)}) -> {target} ({where(target)})")
                        for caller, target in rng.sample(edges, min(count, len(edges)))])
    return samples


# ---------------------------------------------------------------- context

CONTEXT_BUDGETS = (16000, 8000, 2000)
# The part of the goal on the first target's stability.
SAME_FIRST_GOAL = 0.95
# The heads of the compact task context's shown files: "[T] path (~12tok, full, keys: a, b)" for a
# target (its detail one lower-case word: "full", "skeleton", "smart" or a smaller form),
# "[D] path (skeleton, keys: a)" for a dependency; each opens a block after a blank line.
TARGET_HEAD = re.compile(r"^\[T\] (.+?) \(~\d+tok, [a-z]+(?:, keys: .*)?\)$")
DEPENDENCY_HEAD = re.compile(r"^\[D\] (.+?) \(skeleton(?:, keys: .*)?\)$")
# What may follow the last shown file, each after a blank line: the peripheral list, the impact
# line, refused files, related tests, an error trace and the next steps.
AFTER_FILES = re.compile(r"^(\[~\] Peripheral:|Impact: \d+ symbols potentially affected by changes|"
                         r"Skipped .*: |Related tests:|## Error Trace|---)")
PERIPHERAL_ROW = re.compile(r"^  (.+?) \(\d+sym(?: exports: .*)?\)$")


class ContextAnswer:
    """What one `context` answer shows: its target files in order, the files whose code it shows
    (targets and dependencies with any content) and whether it tells of a ranked symbol (peripheral
    files, an impact line, or a symbol named in its next steps)."""

    def __init__(self, text):
        self.targets = []
        self.shown = []
        # The text shown under each target's head, first occurrence kept.
        self.blocks = {}
        lines = text.split("\n")
        heads = []
        for i, line in enumerate(lines):
            if i == 0 or lines[i - 1] != "":
                continue
            for role, pattern in (("T", TARGET_HEAD), ("D", DEPENDENCY_HEAD)):
                hit = pattern.match(line)
                if hit:
                    heads.append((i, role, hit.group(1)))
            if AFTER_FILES.match(line):
                heads.append((i, None, None))
        heads.append((len(lines), None, None))
        for (at, role, path), (end, _, _) in zip(heads, heads[1:]):
            if role == "T":
                self.targets.append(path)
                self.blocks.setdefault(path, "\n".join(lines[at + 1: end]))
            if role and "\n".join(lines[at + 1: end]).strip() and path not in self.shown:
                self.shown.append(path)
        peripheral = "\n[~] Peripheral:\n" in text and any(
            PERIPHERAL_ROW.match(line) for line in lines)
        impact = re.search(r"(?m)^Impact: [1-9]\d* symbols potentially affected", text)
        named = re.search(r'(?m)^- navigate action="\w+" symbol="[^"]+"', text)
        self.tells_ranked = bool(peripheral or impact or named)

    def first_target(self):
        return self.targets[0] if self.targets else None


def context_answers(server, tasks, verbose):
    """tasks: (fqn, path, doc sentence, `search`'s first file); one list of `ContextAnswer`s per
    budget. Verbose: each task's file, `search`'s first file and the first target per budget."""
    answers = {budget: [] for budget in CONTEXT_BUDGETS}
    for fqn, path, task, searched in tasks:
        for budget in CONTEXT_BUDGETS:
            text = server.tool("context", {"task": task, "max_tokens": budget})
            answers[budget].append(ContextAnswer(text))
        if verbose:
            firsts = " | ".join(f"{answers[b][-1].first_target()}" for b in CONTEXT_BUDGETS)
            print(f"  context {fqn} ({path}): search {searched}; first targets {firsts}")
    return answers


def ratio(count, total):
    return count / max(total, 1)


def context_report(answers, files, search_first):
    """Prints the context figures and the goals, given the answer files and the number of tasks
    whose file `search` named first. Each share comes with its count of tasks."""
    n = len(files)
    both = lambda count: f"{ratio(count, n):.2f} ({count})"
    print(f"context: {n} doc sentences as tasks; search hit@1 {both(search_first)}")
    print(f"{'budget':>6} | {'first target':>12} {'any target':>10} {'any shown':>10} | "
          f"{'no code':>8} {'of those ranked':>15}")
    firsts = {}
    silent_ranked = 0
    below = []
    for budget in CONTEXT_BUDGETS:
        got = answers[budget]
        first = sum(a.first_target() == f for a, f in zip(got, files))
        anywhere = sum(f in a.targets for a, f in zip(got, files))
        shown = sum(f in a.shown for a, f in zip(got, files))
        bare = [a for a in got if not a.shown]
        ranked = sum(a.tells_ranked for a in bare)
        silent_ranked += ranked
        firsts[budget] = [a.first_target() for a in got]
        if first < search_first:
            below.append(f"{budget}: {both(first)}")
        print(f"{budget:>6} | {both(first):>12} {both(anywhere):>10} {both(shown):>10} | "
              f"{both(len(bare)):>8} {ranked:>15}")
    same = sum(1 for row in zip(*firsts.values()) if row[0] is not None and len(set(row)) == 1)
    print(f"first target the same file at all three budgets: {same}/{n} "
          f"({100 * ratio(same, n):.0f}%)")
    verdict = lambda ok: "met" if ok else "NOT met"
    print("goals:")
    print(f"  first target right at least as often as search's first file at every budget: "
          f"{verdict(not below)}" + (f" (below {both(search_first)} at {', '.join(below)})"
                                     if below else ""))
    print(f"  no answer with a ranked symbol shows no code: {verdict(silent_ranked == 0)}"
          f" ({silent_ranked} such answers)")
    print(f"  first target the same file at all three budgets for at least "
          f"{100 * SAME_FIRST_GOAL:.0f}% of tasks: {verdict(ratio(same, n) >= SAME_FIRST_GOAL)}")


# ---------------------------------------------------------------- code as it is written
#
# JavaScript, TypeScript and C++ trees as their authors write them: npm packages fetched here
# (Express, lodash, RxJS's TypeScript sources) and the system's googletest sources. Per tree: the
# symbols per file; a sample of functions found by reading the source (not the index), each
# checked to be a symbol of its file under its own name; the `search` command's first file for
# each sampled name (hit@1, hit@5); and the `context` tool's answer to "How does NAME work?"
# (its first target, any target).

WRITTEN_TREES = (("express", "npm", "express@5"), ("lodash", "npm", "lodash@4"),
                 ("rxjs", "npm", "rxjs@7"), ("googletest", "dir", "/usr/src/googletest"))
WRITTEN_CONTEXT_BUDGET = 8000
JS_NAME = r"[A-Za-z_$][\w$]*"
# Functions as JavaScript and TypeScript write them; the name is the last group that matched.
SCRIPT_FUNCTION_FORMS = (
    re.compile(rf"^\s*(?:export\s+)?(?:default\s+)?(?:declare\s+)?(?:async\s+)?function\s*\*?\s*"
               rf"({JS_NAME})\s*[<(]"),
    re.compile(rf"^\s*{JS_NAME}(?:\.{JS_NAME})*\.({JS_NAME})\s*=\s*(?:async\s+)?function\b"),
    re.compile(rf"^\s*(?:export\s+)?(?:const|let|var)\s+({JS_NAME})\s*(?::[^=]+)?=\s*"
               rf"(?:async\s+)?(?:function\b|\([^()]*\)\s*(?::[^=]+)?=>|{JS_NAME}\s*=>)"),
)
# C++ function definitions that open their body on the line of their name.
CPP_KEYWORDS = {"if", "for", "while", "switch", "return", "catch", "sizeof", "defined", "else"}
CPP_FUNCTION_FORM = re.compile(
    r"^\s*(?![:,])(?:[\w:<>,*&~]+\s+)+[*&]*(?:\w+::)*(~?\w+)\s*\([^;{}]*\)\s*(?:const\s*)?"
    r"(?:noexcept\s*)?(?:override\s*)?\{\s*(?:}\s*)?$")
SCRIPT_EXTENSIONS = (".js", ".mjs", ".cjs", ".ts", ".mts", ".cts")


def fetch_npm(spec, work):
    """The package folder of an npm package fetched with `npm pack` into `work` (RxJS: its
    TypeScript sources)."""
    folder = os.path.join(work, "npm-" + re.sub(r"\W", "_", spec))
    if not os.path.isdir(os.path.join(folder, "package")):
        os.makedirs(folder, exist_ok=True)
        run = subprocess.run(["npm", "pack", spec, "--pack-destination", folder, "--silent"],
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"npm pack {spec} failed: {run.stderr[-2000:]}")
        tarball = os.path.join(folder, run.stdout.strip().splitlines()[-1])
        subprocess.run(["tar", "-xzf", tarball, "-C", folder], check=True)
    package = os.path.join(folder, "package")
    return os.path.join(package, "src") if os.path.isdir(os.path.join(package, "src")) else package


def written_functions(repo):
    """(name, path) of the functions found by reading the tree's sources, outside tests, in file
    order; each name once per file."""
    found = []
    for rel in source_files(repo):
        if TEST_PATH.search(rel) or rel.endswith(".min.js"):
            continue
        script = rel.endswith(SCRIPT_EXTENSIONS)
        if not script and os.path.splitext(rel)[1] not in CPP_EXTENSIONS:
            continue
        seen = set()
        for line in read_text(repo, rel).splitlines():
            names = []
            if script:
                names = [m.group(1) for form in SCRIPT_FUNCTION_FORMS for m in [form.match(line)]
                         if m]
            else:
                hit = CPP_FUNCTION_FORM.match(line)
                if hit and hit.group(1) not in CPP_KEYWORDS:
                    names = [hit.group(1)]
            for name in names[:1]:
                if name not in seen:
                    seen.add(name)
                    found.append((name, rel))
    return found


def written_report(exe, name, tree, work, count, seed, verbose):
    repo, seconds, size, indexed = copy_and_index(exe, tree, work, "written-" + name)
    db = open_index(repo)
    files = db.execute("SELECT COUNT(*) FROM files").fetchone()[0]
    symbols = db.execute("SELECT COUNT(*) FROM nodes WHERE kind != 'import'").fetchone()[0]
    callables = db.execute(
        "SELECT COUNT(*) FROM nodes WHERE kind IN ('function', 'method')").fetchone()[0]
    by_file = {}
    for node_name, path in db.execute(
            "SELECT n.name, f.path FROM nodes n JOIN files f ON f.id = n.file_id "
            "WHERE n.kind IN ('function', 'method')"):
        by_file.setdefault(path, set()).add(node_name)
    db.close()
    serve_warm(repo)
    written = written_functions(repo)
    sample = random.Random(seed).sample(written, min(count, len(written)))
    print(f"== {name}: {tree}")
    print(f"index: {indexed} files in {seconds:.1f} s; {symbols} symbols "
          f"({symbols / max(files, 1):.1f} per file), {callables} functions and methods "
          f"({callables / max(files, 1):.1f} per file); {len(written)} functions found by reading")
    as_symbol = [(fn in by_file.get(path, set()), f"{fn} ({path})") for fn, path in sample]
    searched = [search_files(exe, repo, fn) for fn, _ in sample]
    hit1 = sum(1 for (_, path), r in zip(sample, searched) if r[:1] == [path])
    hit5 = sum(1 for (_, path), r in zip(sample, searched) if path in r[:5])
    server = Server(exe, repo)
    first = anywhere = 0
    for fn, path in sample:
        answer = ContextAnswer(server.tool(
            "context", {"task": f"How does {fn} work?", "max_tokens": WRITTEN_CONTEXT_BUDGET}))
        first += answer.first_target() == path
        anywhere += path in answer.targets
    server.close()
    n = max(len(sample), 1)
    print(f"sampled functions a symbol under their own name: {share(as_symbol)}")
    print(f"named-symbol search: hit@1 {hit1 / n:.2f}, hit@5 {hit5 / n:.2f} ({len(sample)} names)")
    print(f"context \"How does NAME work?\" at {WRITTEN_CONTEXT_BUDGET} tokens: first target "
          f"{first / n:.2f}, any target {anywhere / n:.2f}")
    if verbose:
        for ok, what in as_symbol:
            print(f"  symbol {'yes' if ok else 'no '} {what}")
    shutil.rmtree(repo)


def written_trees(args):
    for name, source, where in WRITTEN_TREES:
        tree = fetch_npm(where, args.work) if source == "npm" else where
        if not os.path.isdir(tree):
            print(f"skipped {name}: no folder {tree}", file=sys.stderr)
            continue
        written_report(args.exe, name, tree, args.work, args.checks, args.seed, args.verbose)


# ---------------------------------------------------------------- named symbols

NAMED_GOAL = 0.95
NAMED_TASKS = (
    "fix {} so that it handles an empty input",
    "add a timeout to {}",
    "make {} faster on large inputs",
    "{} gives a wrong result when it is called twice, change it",
    "rewrite {} to avoid the extra copy",
)
# "| `name` ... | kind | `file` | L12 |": a row of the `search` tool's table.
SEARCH_ROW = re.compile(r"^\| `.*?` .*\| \w+ \| `([^`]*)` \| L(\d+) \|")


def written_name(fqn, kind, path):
    """The symbol's name as its language writes it: `Type.method` for a method, the package
    (Go: the file's folder) or module (Python: the file's stem, a package's folder for
    `__init__.py`) and the name for a top-level function; None for other symbols."""
    parts = fqn.split("::")
    ext = os.path.splitext(path)[1]
    if ext == ".java":
        ok = kind == "method" and len(parts) >= 3 and parts[-1] != parts[-2]
        return ".".join(parts[-2:]) if ok else None
    if ext not in (".go", ".py"):
        return None
    if kind == "method" and len(parts) == 3:
        return f"{parts[1]}.{parts[2]}"
    if kind == "function" and len(parts) == 2:
        stem = os.path.splitext(os.path.basename(path))[0]
        module = stem
        if ext == ".go" or stem == "__init__":
            module = os.path.basename(os.path.dirname(path))
        return f"{module}.{parts[1]}" if module else None
    return None


def named_sample(db, count, rng):
    """(written name, fqn, path, first row, source span) of sampled functions and methods outside
    tests whose written name no other such symbol shares; and how many were left out so."""
    rows = db.execute(
        "SELECT n.fqn, n.kind, f.path, n.start_row, n.start_byte, n.end_byte "
        "FROM nodes n JOIN files f ON f.id = n.file_id "
        "WHERE n.kind IN ('function', 'method') ORDER BY f.path, n.start_row, n.fqn").fetchall()
    pool = []
    for fqn, kind, path, row, start, end in rows:
        if TEST_PATH.search(path):
            continue
        name = written_name(fqn, kind, path)
        if name and len(re.split(r"\.", name)[-1]) >= 2:
            pool.append((name, fqn, path, row, start, end))
    shared = Counter(name for name, *_ in pool)
    unique = [entry for entry in pool if shared[entry[0]] == 1]
    rng.shuffle(unique)
    return unique[:count], len(pool) - len(unique)


def named_check(server, repo, sample, rng, verbose):
    """Per task: whether `search`'s first row is the symbol, and per budget whether `context`'s
    first target is its file with its source shown there."""
    search_hits = []
    context_hits = {budget: [] for budget in CONTEXT_BUDGETS}
    for name, fqn, path, row, start, end in sample:
        with open(os.path.join(repo, path), "rb") as f:
            source = f.read()[start:end].decode("utf-8", "replace").strip()
        listing = server.tool("search", {"query": name})
        first = next((m for m in map(SEARCH_ROW.match, listing.splitlines()) if m), None)
        search_hits.append(bool(first) and first.group(1) == path and
                           int(first.group(2)) == row + 1)
        task = rng.choice(NAMED_TASKS).format(name)
        firsts = []
        for budget in CONTEXT_BUDGETS:
            answer = ContextAnswer(server.tool("context", {"task": task, "max_tokens": budget}))
            lead = answer.first_target()
            context_hits[budget].append(lead == path and source in answer.blocks.get(lead, ""))
            firsts.append(f"{lead}{'' if context_hits[budget][-1] else ' (miss)'}")
        if verbose:
            found = "yes" if search_hits[-1] else f"no ({first.group(1) if first else None})"
            print(f"  named \"{task}\" = {fqn} ({path}): search {found}; first targets "
                  f"{' | '.join(firsts)}")
    return search_hits, context_hits


def named_report(search_hits, context_hits, left_out):
    n = len(search_hits)
    both = lambda count: f"{ratio(count, n):.2f} ({count})"
    verdict = lambda count: "met" if ratio(count, n) >= NAMED_GOAL else "NOT met"
    print(f"named symbols: {n} functions and methods written as the language writes them "
          f"({left_out} left out for a written name that several share)")
    print(f"  search's first row the symbol: {both(sum(search_hits))} "
          f"(goal {NAMED_GOAL:.2f}: {verdict(sum(search_hits))})")
    for budget in CONTEXT_BUDGETS:
        got = sum(context_hits[budget])
        print(f"  context at {budget:>5}: first target its file with its source shown: "
              f"{both(got)} (goal {NAMED_GOAL:.2f}: {verdict(got)})")


# ---------------------------------------------------------------- report


def share(verdicts):
    good = sum(1 for ok, _ in verdicts if ok)
    return f"{good}/{len(verdicts)} ({100 * good / max(len(verdicts), 1):.0f}%)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--tree", required="--written" not in sys.argv,
                        help="source tree (copied, never indexed in place)")
    parser.add_argument("--name", required="--written" not in sys.argv)
    parser.add_argument("--work", default="/tmp")
    parser.add_argument("--seed", type=int, default=30)
    parser.add_argument("--samples", type=int, default=200)
    parser.add_argument("--checks", type=int, default=20)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--no-retrieval", action="store_true")
    parser.add_argument("--no-checks", action="store_true")
    parser.add_argument("--no-context", action="store_true")
    parser.add_argument("--no-name-words", action="store_true",
                        help="leave out the name-words retrieval row")
    parser.add_argument("--named", type=int, default=200,
                        help="named-symbol tasks (0: none)")
    parser.add_argument("--keep", action="store_true", help="keep the indexed copy")
    parser.add_argument("--verbose", action="store_true", help="print each sampled check")
    parser.add_argument("--written", action="store_true",
                        help="the trees of code as it is written (npm packages, googletest); "
                             "--tree and --name are not needed")
    args = parser.parse_args()
    if args.written:
        written_trees(args)
        return

    repo, seconds, size, indexed = copy_and_index(args.exe, args.tree, args.work, args.name)
    print(f"== {args.name}: {args.tree}")
    print(f"index: {indexed} files in {seconds:.1f} s wall; data folder {size / 1e6:.1f} MB")
    db = open_index(repo)
    funcs = functions(db)
    named, named_left_out = named_sample(db, args.named, random.Random(args.seed))
    nodes = spans(db) if not args.no_checks else {}
    shared = spans_by_name(db) if not args.no_checks else {}
    called = called_names(db) if not args.no_checks else set()
    db.close()
    serve_warm(repo)

    search_first = {}
    firsts = {}
    if not args.no_retrieval:
        sample, documented = sample_functions(funcs, args.samples, random.Random(args.seed))
        answers = [path for _, _, path, _ in sample]
        forms = [("doc sentence", [q for *_, q in sample])]
        if not args.no_name_words:
            forms.append(("name words", [name_query(name) for _, name, _, _ in sample]))
        vocabulary = {w for _, queries in forms for q in queries for w in words(q)}
        start = time.monotonic()
        bm25 = Bm25(repo, source_files(repo), vocabulary)
        bm25_seconds = time.monotonic() - start
        print(f"retrieval: {len(sample)} of {documented} documented functions (seed {args.seed}); "
              f"BM25 over {len(bm25.paths)} files built in {bm25_seconds:.1f} s")
        print(f"{'form':<13} {'n':>4} | {'search hit@1':>12} {'hit@5':>6} {'MRR@10':>6} | "
              f"{'BM25 hit@1':>10} {'hit@5':>6} {'MRR@10':>6} | no file")
        for label, queries in forms:
            with ThreadPoolExecutor(max_workers=args.jobs) as pool:
                ours = list(pool.map(lambda q: search_files(args.exe, repo, q), queries))
            base = [bm25.rank(q, MRR_DEPTH) for q in queries]
            s, b = measures(ours, answers), measures(base, answers)
            firsts[label] = [r[0] if r else None for r in ours]
            search_first[label] = sum(f == a for f, a in zip(firsts[label], answers))
            print(f"{label:<13} {len(queries):>4} | {s[0]:>12.2f} {s[1]:>6.2f} {s[2]:>6.2f} | "
                  f"{b[0]:>10.2f} {b[1]:>6.2f} {b[2]:>6.2f} | {sum(not r for r in ours):>7}")

    server = None
    if not args.no_retrieval and not args.no_context:
        server = Server(args.exe, repo)
        start = time.monotonic()
        tasks = [(fqn, path, query, searched)
                 for (fqn, _, path, query), searched in zip(sample, firsts["doc sentence"])]
        got = context_answers(server, tasks, args.verbose)
        calls = len(tasks) * len(CONTEXT_BUDGETS)
        context_report(got, answers, search_first["doc sentence"])
        print(f"context calls: {calls} in {time.monotonic() - start:.0f} s, one server")

    if named:
        server = server or Server(args.exe, repo)
        start = time.monotonic()
        search_hits, context_hits = named_check(server, repo, named, random.Random(args.seed),
                                                args.verbose)
        named_report(search_hits, context_hits, named_left_out)
        print(f"named-symbol calls: {len(named) * (1 + len(CONTEXT_BUDGETS))} in "
              f"{time.monotonic() - start:.0f} s, one server")

    if not args.no_checks:
        server = server or Server(args.exe, repo)
        listed, dead = dead_code_check(server, repo, random.Random(args.seed), args.checks)
        impact, across = impact_check(server, repo, funcs, nodes, called,
                                      random.Random(args.seed), args.checks, shared)
        print(f"dead code: {listed} listed; truly unreferenced in a sample: {share(dead)}")
        print(f"impact edges: real calls in a sample: {share(impact)}; "
              f"of the edges across files: {share(across)}")
        if args.verbose:
            for label, verdicts in (("dead", dead), ("impact", impact), ("across", across)):
                for ok, what in verdicts:
                    print(f"  {label} {'yes' if ok else 'no '} {what}")
    if server:
        server.close()
    if not args.keep:
        shutil.rmtree(repo)


if __name__ == "__main__":
    main()
