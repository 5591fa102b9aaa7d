#!/usr/bin/env bash
# Answer quality on real source trees through the real executable (bench/finding_quality.py):
# index time and size; hit@1, hit@5 and MRR@10 of the `search` command's first distinct files for
# documented functions (their doc sentence without the name, and their name as lower-case words),
# next to a plain BM25 ranking of whole files; the share of sampled `find_dead_code` entries that
# are truly unreferenced and of sampled impact edges that are real calls (grep checks); the same
# doc sentences as tasks of the server's `context` tool at 16,000, 8,000 and 2,000 tokens (one
# server per tree, over stdio): its first target, any target and any shown file right, beside
# `search`'s hit@1; the answers showing no code; the first target's stability across budgets;
# named-symbol tasks (a sampled function written as its language writes it, `json.Marshal`,
# `HashMap.resize`, `subprocess.run`): `search`'s first row the symbol, and `context`'s first
# target its file with its source shown at the three budgets (goal 0.95 each).
# Goals: search ahead of BM25 on every row; dead-code precision at least 80%; the context goals
# printed with each tree (met or not).
# Usage: bench/finding_quality.sh [NAME=TREE]...   (default: go=/work/trees/go-src
#        jdk=/work/trees/jdk-src python=/usr/lib/python3.11; each tree is copied, never indexed in
#        place). TW_BIN_DIR=<build dir> to use an existing build; TW_WORK=<folder> for the copies
#        (/tmp by default); TW_SEED (30), TW_SAMPLES (200 functions), TW_NAMED (200 named-symbol
#        tasks), TW_CHECKS (20), TW_JOBS (3
#        searches at once); TW_VERBOSE=1 prints each sampled check and
#        context task. The impact edges (and dead code) of the Rust library and googletest are
#        checked first, without retrieval (TW_IMPACT_TREES, "" for none).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${TW_BIN_DIR:-$top/build/release}"
[[ -n "${TW_BIN_DIR:-}" ]] || "$top/scripts/build" release tarn-wick-mcp >&2
trees=("$@")
[[ ${#trees[@]} -gt 0 ]] ||
  trees=(go=/work/trees/go-src jdk=/work/trees/jdk-src python=/usr/lib/python3.11)

extra=()
[[ -z "${TW_VERBOSE:-}" ]] || extra+=(--verbose)
# Impact edges only, on the trees of the languages the retrieval trees leave out: the Rust
# library and googletest (C++). TW_IMPACT_TREES="" leaves them out.
impact_trees=(${TW_IMPACT_TREES-rust=/usr/lib/rustlib/src/rust/library cpp=/usr/src/googletest})
for spec in "${impact_trees[@]}"; do
  name=${spec%%=*}
  tree=${spec#*=}
  [[ -d "$tree" ]] || { echo "skipped $name: no folder $tree" >&2; continue; }
  python3 "$top/bench/finding_quality.py" --exe "$bin/mcp/tarn-wick-mcp" --tree "$tree" \
    --name "$name" --work "${TW_WORK:-/tmp}" --seed "${TW_SEED:-30}" --checks "${TW_CHECKS:-20}" \
    --no-retrieval "${extra[@]}"
done

for spec in "${trees[@]}"; do
  name=${spec%%=*}
  tree=${spec#*=}
  [[ -d "$tree" ]] || { echo "skipped $name: no folder $tree" >&2; continue; }
  python3 "$top/bench/finding_quality.py" --exe "$bin/mcp/tarn-wick-mcp" --tree "$tree" \
    --name "$name" --work "${TW_WORK:-/tmp}" --seed "${TW_SEED:-30}" \
    --samples "${TW_SAMPLES:-200}" --named "${TW_NAMED:-200}" --checks "${TW_CHECKS:-20}" --jobs "${TW_JOBS:-3}" \
    "${extra[@]}"
done
