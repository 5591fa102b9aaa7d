#!/usr/bin/env bash
# Symbol coverage on a real source tree: of the functions, methods and classes Universal Ctags
# lists, how many are symbols of the same file and name in the index each given build writes.
# Prints one row per language and ctags kind: the ctags count, then found / percent per build; the
# last row counts the listed tags in files a build does not index at all (ignored folders).
# Usage: bench/symbols_vs_ctags.sh SOURCE_DIR [TARN_WICK_BINARY...]
#   (default binary: build/release/mcp/tarn-wick-mcp; needs universal-ctags and python3)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
src=$(cd "${1:?usage: symbols_vs_ctags.sh SOURCE_DIR [BINARY...]}" && pwd)
shift
bins=("$@")
[[ ${#bins[@]} -gt 0 ]] || bins=("$top/build/release/mcp/tarn-wick-mcp")
command -v ctags >/dev/null || { echo "install universal-ctags" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# ctags reads a pristine copy; each build indexes its own copy (the index lives inside it).
cp -r "$src" "$work/tree"
chmod -R u+w "$work/tree"
(cd "$work/tree" && ctags -R --output-format=json --fields=+nel -f - . >"$work/tags.json")
dbs=()
for i in "${!bins[@]}"; do
  cp -r "$work/tree" "$work/repo$i"
  env NO_COLOR=1 "${bins[$i]}" index --repo "$work/repo$i" >"$work/index$i.out" 2>&1
  dbs+=("$work/repo$i/.tarn-wick/index.db")
done

echo "tree: $src"
for i in "${!bins[@]}"; do echo "build $i: ${bins[$i]}"; done
python3 - "$work/tags.json" "${dbs[@]}" <<'EOF'
import collections, json, sqlite3, sys

# The ctags kinds that are functions, methods or classes, per ctags language.
KINDS = {
    "C": {"function"},
    "C++": {"function", "class", "struct"},
    "C#": {"class", "interface", "struct", "method"},
    "Go": {"func"},
    "Java": {"class", "interface", "enum", "method"},
    "JavaScript": {"class", "function", "method"},
    "Python": {"class", "function", "member"},
    "Rust": {"function", "method", "struct", "interface"},
    "TypeScript": {"class", "function", "method"},
}

tags = []
with open(sys.argv[1]) as f:
    for line in f:
        tag = json.loads(line)
        if tag.get("_type") != "tag" or tag.get("kind") not in KINDS.get(tag.get("language"), ()):
            continue
        path = tag["path"][2:] if tag["path"].startswith("./") else tag["path"]
        tags.append((tag["language"], tag["kind"], path, tag["name"]))

found = []
for db in sys.argv[2:]:
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    names = set(con.execute("SELECT f.path, n.name FROM nodes n JOIN files f ON f.id = n.file_id"))
    files = {path for (path,) in con.execute("SELECT path FROM files")}
    found.append(collections.Counter((l, k) for l, k, p, n in tags if (p, n) in names))
    # Tags in files the build does not index at all (ignored folders, generated files).
    found[-1][("unindexed", "")] = sum(1 for _, _, p, _ in tags if p not in files)
    con.close()

total = collections.Counter((l, k) for l, k, _, _ in tags)
print(f"{'language':<11}{'kind':<10}{'ctags':>8}" + "".join(f"{'build ' + str(i):>18}" for i in range(len(found))))
rows = sorted(total) + [("all", "")]
total[("all", "")] = len(tags)
for c in found:
    c[("all", "")] = sum(v for key, v in c.items() if key[0] != "unindexed")
total[("unindexed", "")] = len(tags)
rows.append(("unindexed", ""))
for key in rows:
    cells = "".join(f"{c[key]:>10} {100 * c[key] / max(total[key], 1):6.1f}%" for c in found)
    print(f"{key[0]:<11}{key[1]:<10}{total[key]:>8}{cells}")
EOF
