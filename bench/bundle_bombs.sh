#!/usr/bin/env bash
# Peak memory and time of paksift on bundles built to cost far more than their bytes (the
# bombs of tests/interop/hostile_bundles.cpp: 200,000 and 1,000,000 entries, a 1 GB packet
# packed with bzip2, an entry that declares 1,000 bytes and inflates to 1 GB, one of 1 GB
# that is what it says, eight packets of 3 MB that libdeflate may inflate whole, a thousand
# small packets), each in JOBS copies judged by as many threads, and alone on as many
# threads (whose workers share its packets). Measured with GNU time, not in a timed test.
#
#   bench/bundle_bombs.sh BUILD_DIR [JOBS]
#
# BUILD_DIR is a build tree with the tests (build/dev, for hostile_bundles); the paksift
# measured is BUILD_DIR's or $PAKSIFT.
set -euo pipefail
export LC_ALL=C
BUILD=$(cd "$1" && pwd)
JOBS=${2:-16}
PAKSIFT=${PAKSIFT:-$BUILD/src/scanner/paksift}
MAKER=$BUILD/tests/hostile_bundles
for tool in "$PAKSIFT" "$MAKER" /usr/bin/time; do
  [ -x "$tool" ] || { echo "$tool is missing" >&2; exit 2; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/bundle-bombs.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/bombs"
"$MAKER" packets "$WORK"
"$MAKER" bombs "$WORK/bombs" "$WORK/good.pkt" "$WORK/bad.pkt"

printf '%-30s %10s %6s %5s %8s %9s  %s\n' bomb bytes copies exit wall peak-RSS "first line of priority 1"
for copies in "$JOBS" 1; do for bomb in "$WORK"/bombs/*.zip; do
  name=$(basename "$bomb" .zip)
  rm -rf "$WORK/in"
  mkdir -p "$WORK/in"
  for i in $(seq 1 "$copies"); do cp "$bomb" "$WORK/in/$(printf '%08x' "$i").mo0"; done
  printf 'LogLevel=3\nStopPacket\nSubject=buy now\nBundles=%s/in/*.mo?\n' "$WORK" >"$WORK/t.cfg"
  set +e
  /usr/bin/time -v "$PAKSIFT" --jobs "$JOBS" "$WORK/t.cfg" >"$WORK/log" 2>"$WORK/time"
  code=$?
  set -e
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time")
  line=$(grep -m1 '^!' "$WORK/log" | cut -c 23- || true)
  printf '%-30s %10s %6s %5s %8s %6.1f MB  %s\n' "$name" "$(stat -c %s "$bomb")" "$copies" "$code" \
    "$wall" "$(echo "$rss / 1024" | bc -l)" "$line"
done; done
