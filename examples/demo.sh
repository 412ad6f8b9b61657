#!/usr/bin/env bash
# The demo: copies the example inbound to a scratch directory and works on the copy, so
# that it gives the same result every time. Usage: demo.sh BUILD_DIRECTORY
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scratch=$here/../demo-run

rm -rf "$scratch"
mkdir -p "$scratch"
cp -r "$here/inbound" "$scratch/inbound"
cd "$scratch"

echo "== paktrim 2 inbound/0000a001.pkt (delete the second of three messages)"
set +e
"$build/src/trim/paktrim" 2 inbound/0000a001.pkt
code=$?
set -e
echo "exit code: $code"
echo
ls -l inbound/0000a001.*
echo
echo "== the trimmed packet"
od -A d -t x1z -v inbound/0000a001.pkt
