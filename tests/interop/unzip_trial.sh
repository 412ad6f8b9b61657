#!/usr/bin/env bash
# A differential trial of paksift against the real unzip -j, as a tosser such as crashmail
# runs it on a bundle: many hostile bundles (a good packet and one with "buy now", in ZIP
# archives whose records and bytes were changed at random, and the hand-made ones of
# tests/support/hostile_bundles.cpp) are each put alone into an inbound; paksift runs with
# a rule that renames packets with "buy now"; then every file left that a tosser takes is
# unpacked with unzip -j (bundles) or taken as it is (packets). A bad message in any of them
# was smuggled past paksift. The model of unzip -j of the tests is held against the real
# one on the way.
#
#   tests/interop/unzip_trial.sh BUILD_DIR [COUNT [SEED [JOBS]]]
#
# BUILD_DIR is a build tree with the tests (build/dev). Not part of make test: it takes a
# minute or more. Prints the figures and exits 1 when anything was smuggled.
set -euo pipefail
export LC_ALL=C
exec </dev/null

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [COUNT [SEED [JOBS]]]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
COUNT=${2:-5000}
SEED=${3:-1}
JOBS=${4:-8}
PAKSIFT=$BUILD/src/scanner/paksift
MAKER=$BUILD/tests/hostile_bundles
for tool in "$PAKSIFT" "$MAKER"; do
  [ -x "$tool" ] || { echo "$tool is not built" >&2; exit 2; }
done
command -v unzip >/dev/null || { echo "unzip is not installed" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/unzip-trial.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/bundles" "$WORK/results" "$WORK/bin"
# Copies, so that a build meanwhile does not pull the programs from under the trial.
cp "$PAKSIFT" "$MAKER" "$WORK/bin/"
PAKSIFT=$WORK/bin/paksift
MAKER=$WORK/bin/hostile_bundles
"$MAKER" packets "$WORK"
"$MAKER" named "$WORK/bundles" "$WORK/good.pkt" "$WORK/bad.pkt" ../in/0000f009.SFT
rm -f "$WORK"/bundles/*.why
"$MAKER" random "$WORK/bundles" "$COUNT" "$SEED" "$WORK/good.pkt" "$WORK/bad.pkt"

# trial BUNDLE: one line of results, "hostile kept smuggled model": whether unzip -j alone
# hands over the bad message, whether paksift left the bundle in the tosser's reach, whether
# a bad message reached the tosser after paksift, and how the model of unzip -j fared
# (covers: it makes every file unzip -j makes, and perhaps more; misses: unzip -j makes a
# file the model does not; unknown: the model cannot tell what some file holds).
trial() {
  local bundle=$1 dir hostile=no kept=no smuggled=no model=covers f
  dir=$(mktemp -d "$WORK/trial.XXXXXX")
  mkdir -p "$dir/in" "$dir/toss" "$dir/alone" "$dir/model"
  unzip -j -o -qq "$bundle" -d "$dir/alone" >/dev/null 2>&1 || true
  if grep -rqa "buy now" "$dir/alone"; then hostile=yes; fi
  if [ -n "$("$MAKER" model "$bundle" "$dir/model")" ]; then
    model=unknown
  else
    for f in "$dir"/alone/* "$dir"/alone/.[!.]*; do
      [ -f "$f" ] || continue
      local found=no m
      for m in "$dir"/model/*/"${f##*/}"; do
        if cmp -s "$f" "$m"; then found=yes; break; fi
      done
      [ "$found" = yes ] || model=misses
    done
  fi
  cp "$bundle" "$dir/in/00000001.mo0"
  printf 'LogLevel=6\nStopPacket\nSubject=buy now\nBundles=%s/in/*.mo?\n' "$dir" >"$dir/t.cfg"
  "$PAKSIFT" "$dir/t.cfg" >"$dir/log" 2>/dev/null || true
  for f in "$dir"/in/*; do
    case ${f##*/} in
      *.mo?) kept=yes; unzip -j -o -qq "$f" -d "$dir/toss" >/dev/null 2>&1 || true ;;
      *.[pP][kK][tT]) cp "$f" "$dir/toss/" ;;
    esac
  done
  if grep -rqa "buy now" "$dir/toss"; then
    smuggled=yes
    cp "$bundle" "$WORK/../unzip-trial-smuggled-$(basename "$bundle")" 2>/dev/null || true
  fi
  if [ "$model" = misses ]; then
    cp "$bundle" "$WORK/../unzip-trial-model-misses-$(basename "$bundle")" 2>/dev/null || true
  fi
  echo "$hostile $kept $smuggled $model"
  rm -rf "$dir"
}
export -f trial
export WORK PAKSIFT MAKER

find "$WORK/bundles" -name '*.zip' | sort | xargs -P "$JOBS" -I{} bash -c 'trial "$1"' _ {} \
  >"$WORK/results/all"

awk '
  { tried++; if ($1 == "yes") hostile++; if ($2 == "yes") kept++; if ($3 == "yes") smuggled++;
    model[$4]++ }
  END {
    printf "tried %d bundles\n", tried
    printf "unzip -j alone hands the bad message to a tosser from %d of them\n", hostile
    printf "paksift left %d in the tosser'"'"'s reach as clean\n", kept
    printf "smuggled past paksift: %d\n", smuggled
    printf "model of unzip -j: makes every file unzip -j makes on %d, misses one on %d, cannot tell on %d\n",
      model["covers"], model["misses"], model["unknown"]
    exit smuggled > 0
  }' "$WORK/results/all"
