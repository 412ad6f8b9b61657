#!/usr/bin/env bash
# The README's quick start, "make demo" and "make test", on fresh clones of this checkout's
# commit, as a new user would run it:
#  - as root in a directory of mode 0700, as /root is on a fresh machine, where the user
#    that some tests run the programs as (nobody) cannot reach the build tree;
#  - as an ordinary user (paksift-ci, made when missing) in a home of its own.
# Run as root, after tools/install-deps.sh test (CI does both); prints one line per clone,
# and the end of the output of one that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "quick-start-check: run it as root" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
# A bundle of the commit, which any user can clone.
git bundle create -q "$scratch/paksift.bundle" HEAD
chmod 644 "$scratch/paksift.bundle"

QuickStart() {  # QuickStart LABEL USER DIRECTORY: clones into DIRECTORY/paksift as USER
  local label=$1 user=$2 dir=$3
  local run=(runuser -u "$user" --)
  [ "$user" = root ] && run=()
  if "${run[@]}" sh -c "cd '$dir' && git clone -q '$scratch/paksift.bundle' paksift &&
                        cd paksift && make demo && make test" >"$scratch/$user.out" 2>&1; then
    echo "quick start $label: ok"
  else
    tail -n 60 "$scratch/$user.out"
    echo "quick start $label: FAILED"
    return 1
  fi
}

private=$(mktemp -d)
chmod 700 "$private"
status=0
QuickStart "as root in a directory of mode 0700" root "$private" || status=1
rm -rf "$private"

id paksift-ci >/dev/null 2>&1 || useradd --create-home --shell /bin/sh paksift-ci
home=$(getent passwd paksift-ci | cut -d: -f6)
rm -rf "$home/paksift"
QuickStart "as the ordinary user paksift-ci in $home" paksift-ci "$home" || status=1
rm -rf "$home/paksift"
exit $status
