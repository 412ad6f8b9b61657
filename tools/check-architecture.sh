#!/usr/bin/env bash
# Every file that docs/ARCHITECTURE.md names exists: a name with a folder is looked up from
# the top of the tree or from src/, a bare file name anywhere in the tree. Prints the names
# that are missing and fails; prints nothing when all are there.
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
exit $missing
