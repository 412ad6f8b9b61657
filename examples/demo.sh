#!/usr/bin/env bash
# The demo: copies the example inbound to a scratch directory, runs paksift on it with
# the example configuration (its /var/spool/fido/inbound pointed at the copy), and shows
# the log, the exit code and what became of the packets. Every run starts from the same
# copy, so it gives the same result every time.
# Usage: demo.sh BUILD_DIRECTORY
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scratch=$here/../demo-run

rm -rf "$scratch"
mkdir -p "$scratch"
cp -r "$here/inbound" "$scratch/inbound"
sed 's|/var/spool/fido/inbound/|inbound/|' "$here/paksift.cfg" >"$scratch/paksift.cfg"
cd "$scratch"

echo "== paksift paksift.cfg >paksift.log   (the screen shows priorities 1 and 2)"
set +e
"$build/src/scanner/paksift" paksift.cfg >paksift.log
code=$?
set -e
echo
echo "== paksift.log"
cat paksift.log
echo "== exit code: $code"
echo
echo "== the inbound afterwards"
ls -l inbound
echo
echo "== pakview 'inbound/*.SFT'   (the renamed packet and the moved-out messages)"
"$build/src/view/pakview" 'inbound/*.SFT' 2>/dev/null
