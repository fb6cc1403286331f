#!/usr/bin/env bash
# Rewrites the statements table of docs/SCRIPT-SOURCE.md from the schema, as
# "qvbuild statements" prints it (a builder test fails while the two differ).
#   tools/update-statement-docs.sh [out-folder]     (default build/x64/out)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/x64/out}"
table="$(mktemp)"
trap 'rm -f "$table"' EXIT
"$root/tools/wine-run" "$out/qvbuild.exe" statements </dev/null | tr -d '\r' > "$table"
python3 - "$root/docs/SCRIPT-SOURCE.md" "$table" <<'PY'
import sys
doc_path, table_path = sys.argv[1], sys.argv[2]
doc = open(doc_path, encoding="utf-8").read()
table = open(table_path, encoding="utf-8").read().rstrip("\n") + "\n"
start = doc.index("| Statement | Parameters")
end = doc.find("\n\n", start)
end = len(doc) if end < 0 else end + 1
open(doc_path, "w", encoding="utf-8").write(doc[:start] + table + doc[end:])
PY
