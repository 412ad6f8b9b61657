#!/usr/bin/env bash
# What docs/ARCHITECTURE.md says of the tree holds: every file it names exists (a name with
# a folder is looked up from the top of the tree or from src/, a bare file name anywhere in
# the tree), and each folder under src/ includes only itself and the folders to its left on
# the one-way road. Prints what does not hold and fails; prints nothing when all holds.
set -euo pipefail
cd "$(dirname "$0")/.."
doc=docs/ARCHITECTURE.md
files=$(git ls-files 2>/dev/null || find . -type f | sed 's|^\./||')
missing=0
# Names in backticks that end like a source, script or document file, or end in "/"; foo.*
# stands for any file in examples.
while IFS= read -r name; do
  case $name in
    foo.* | foo_*) ;;
    */) [ -d "$name" ] || [ -d "src/$name" ] || { echo "$doc names $name, which does not exist"; missing=1; } ;;
    */*) [ -e "$name" ] || [ -e "src/$name" ] || { echo "$doc names $name, which does not exist"; missing=1; } ;;
    *) grep -qE "(^|/)${name//./\\.}\$" <<<"$files" || { echo "$doc names $name, which does not exist"; missing=1; } ;;
  esac
done < <(grep -oE '`[^` ]+`' "$doc" | tr -d '`' | grep -E '(\.(h|cpp|sh|md|cmake|txt|json)|/)$' | sort -u)

# The one-way road: platform → util → packet → bundle → inbound → rules → config → checks →
# scanner; trim and view beside scanner, with what they use.
road=(platform util packet bundle inbound rules config checks scanner)
declare -A uses=([trim]="trim inbound bundle packet util platform"
                 [view]="view bundle packet util platform")
for ((i = 0; i < ${#road[@]}; i++)); do uses[${road[i]}]="${road[*]:0:i+1}"; done
for source in src/*/*.h src/*/*.cpp; do
  folder=${source#src/}
  folder=${folder%%/*}
  [ -n "${uses[$folder]:-}" ] || continue
  while IFS= read -r used; do
    case " ${uses[$folder]} support " in
      *" $used "*) ;;
      *) echo "$source includes $used/, which is not on its road (${uses[$folder]})"; missing=1 ;;
    esac
  done < <(sed -n 's|^#include "\([a-z_]*\)/.*|\1|p' "$source" | sort -u)
done
exit $missing
