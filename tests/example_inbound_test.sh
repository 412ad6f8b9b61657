#!/bin/sh
# The committed example inbound is what make_inbound writes, byte for byte, so that the
# generator stays the true description of the demo's packets.
# Usage: example_inbound_test.sh MAKE_INBOUND EXAMPLE_INBOUND_DIRECTORY
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$1" "$work"
if diff -r "$work" "$2"; then
  echo "examples/inbound is what make_inbound writes"
else
  echo "examples/inbound differs from what make_inbound writes (run make_inbound examples/inbound)"
  exit 1
fi
