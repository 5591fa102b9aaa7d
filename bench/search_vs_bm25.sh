#!/usr/bin/env bash
# Does `search` find the right file? Samples documented functions from the index of a real tree
# and asks two questions for each: its doc sentence with its name removed, and its name split into
# lower-case words ("new value 1" for newValue1). The answer is the function's file. Reports
# hit@1, hit@5 and MRR over the first distinct files of `tarn-wick-mcp search`, next to a plain
# BM25 ranking of whole files computed in the same run; then the share of `find_dead_code`
# entries that grep finds no use of outside their own lines and comments (a sample of 20), and
# the index time and size.
# Usage: bench/search_vs_bm25.sh SOURCE_DIR [SAMPLES=60] [SEED=7]   (needs python3)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
src=$(cd "${1:?usage: search_vs_bm25.sh SOURCE_DIR [SAMPLES] [SEED]}" && pwd)
samples=${2:-60}
seed=${3:-7}
bin="${TW_BIN_DIR:-$top/build/release}"
[[ -n "${TW_BIN_DIR:-}" ]] || "$top/scripts/build" release tarn-wick-mcp >&2
exe="$bin/mcp/tarn-wick-mcp"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The index lives inside the repository, so index a copy of the tree.
cp -r "$src" "$work/repo"
chmod -R u+w "$work/repo"
start=$(date +%s.%N)
(cd "$work/repo" && "$exe" index >/dev/null 2>&1)
end=$(date +%s.%N)
echo "index: $(echo "$end - $start" | bc) s, $(stat -c %s "$work/repo/.tarn-wick/index.db") bytes"

python3 - "$exe" "$work/repo" "$samples" "$seed" <<'PY'
import json, math, random, re, sqlite3, subprocess, sys
from collections import Counter

exe, repo, samples, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
db = sqlite3.connect(f"{repo}/.tarn-wick/index.db")
rows = db.execute(
    "SELECT n.name, n.docstring, f.path FROM nodes n JOIN files f ON f.id = n.file_id "
    "WHERE n.kind IN ('function', 'method') AND n.docstring IS NOT NULL "
    "AND length(n.name) >= 4 ORDER BY n.id").fetchall()

def name_words(name):
    parts = re.findall(r"[A-Z]+(?=[A-Z][a-z])|[A-Z]?[a-z]+|[A-Z]+|[0-9]+", name)
    return " ".join(p.lower() for p in parts)

def doc_sentence(doc, name):
    text = re.sub(r"[/*#\"'`]+", " ", doc)
    text = re.split(r"(?<=[.!?])\s", " ".join(text.split()), maxsplit=1)[0]
    text = re.sub(r"\b" + re.escape(name) + r"\b", " ", text)
    words = [w for w in re.findall(r"[A-Za-z0-9_]+", text)]
    return " ".join(words) if len(words) >= 3 else None

random.seed(seed)
random.shuffle(rows)
picked = []
for name, doc, path in rows:
    sentence = doc_sentence(doc, name)
    if sentence and not path.endswith(("_test.go", "Test.java")) and "/test" not in path:
        picked.append((name, sentence, path))
    if len(picked) == samples:
        break

# Plain BM25 over whole files: lower-case words of letters, digits and "_".
paths = [p for (p,) in db.execute("SELECT path FROM files ORDER BY path")]
docs, df = {}, Counter()
for p in paths:
    try:
        words = re.findall(r"[a-z0-9_]+", open(f"{repo}/{p}", errors="replace").read().lower())
    except OSError:
        words = []
    docs[p] = (Counter(words), len(words))
    df.update(set(words))
avg = sum(n for _, n in docs.values()) / max(1, len(docs))

def bm25(query, k1=1.2, b=0.75):
    terms = re.findall(r"[a-z0-9_]+", query.lower())
    scores = []
    for p, (tf, n) in docs.items():
        s = 0.0
        for t in terms:
            if tf[t]:
                idf = math.log(1 + (len(docs) - df[t] + 0.5) / (df[t] + 0.5))
                s += idf * tf[t] * (k1 + 1) / (tf[t] + k1 * (1 - b + b * n / avg))
        if s > 0:
            scores.append((-s, p))
    return [p for _, p in sorted(scores)[:20]]

def search(query):
    out = subprocess.run([exe, "search", query], cwd=repo, capture_output=True, text=True).stdout
    files = []
    for path in re.findall(r"`[^`]+` \(([^()\s]+)\)", out):
        if path not in files:
            files.append(path)
    return files

def score(ranked, answer):
    rank = ranked.index(answer) + 1 if answer in ranked else 0
    return (rank == 1, 1 <= rank <= 5, 1.0 / rank if rank else 0.0)

table = {}
for kind in ("doc sentence", "name words"):
    for system in ("search", "bm25"):
        table[(kind, system)] = [0, 0, 0.0]
for name, sentence, path in picked:
    for kind, query in (("doc sentence", sentence), ("name words", name_words(name))):
        for system, ranked in (("search", search(query)), ("bm25", bm25(query))):
            h1, h5, rr = score(ranked, path)
            row = table[(kind, system)]
            row[0] += h1; row[1] += h5; row[2] += rr
n = max(1, len(picked))
print(f"{len(picked)} sampled functions (seed {seed})")
print(f"{'query':<14}{'system':<8}{'hit@1':>7}{'hit@5':>7}{'MRR':>7}")
for (kind, system), (h1, h5, rr) in table.items():
    print(f"{kind:<14}{system:<8}{h1 / n:>7.2f}{h5 / n:>7.2f}{rr / n:>7.2f}")

# find_dead_code through the server: the share of a sample that grep finds no other use of.
requests = [
    {"jsonrpc": "2.0", "id": 1, "method": "initialize",
     "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                "clientInfo": {"name": "bench", "version": "0"}}},
    {"jsonrpc": "2.0", "method": "notifications/initialized"},
    {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
     "params": {"name": "find_dead_code", "arguments": {"limit": 500}}},
]
served = subprocess.run([exe, "serve"], cwd=repo, capture_output=True, text=True,
                        input="".join(json.dumps(r) + "\n" for r in requests), timeout=600)
answer = ""
for line in served.stdout.splitlines():
    try:
        message = json.loads(line)
    except ValueError:
        continue
    if message.get("id") == 2:
        answer = message["result"]["content"][0]["text"]
sure = answer.split("## Unsure")[0]
entries = re.findall(r"\| \d+ \| \w+ \| `([^`]+)` \| `([^`]+)`:L(\d+)-L(\d+)", sure)
random.seed(seed)
sample = random.sample(entries, min(20, len(entries)))
unused = 0
comment = re.compile(r"^\s*(//|#|\*|/\*|--)")
for name, path, first, last in sample:
    grep = subprocess.run(["grep", "-rnw", "--exclude-dir=.tarn-wick", name, "."], cwd=repo,
                          capture_output=True, text=True).stdout.splitlines()
    uses = []
    for hit in grep:
        file, line, text = hit[2:].split(":", 2)
        own = file == path and int(first) <= int(line) <= int(last)
        # A comment names a symbol without using it; Go's directives use it.
        if not own and (not comment.match(text) or text.lstrip().startswith("//go:")):
            uses.append(hit)
    unused += not uses
print(f"find_dead_code: {len(entries)} listed as dead; {unused}/{len(sample)} of a sample "
      f"have no other use by grep")
PY
