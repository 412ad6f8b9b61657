#!/usr/bin/env bash
# Installs the Debian packages that the project needs, grouped by what they are for.
#
#   tools/install-deps.sh [--check | --if-root | --list] GROUP...
#
#   build    the three programs and their manual pages (make demo, make install)
#   test     build, and the unit and end-to-end tests (make test)
#   asan     test, with clang and its sanitizer runtime (make asan)
#   fuzz     build, with clang and libFuzzer (make fuzz)
#   bench    build, Google Benchmark, and ripgrep, which make bench measures against
#   package  build, and the tools that make and check the Debian package (make package)
#   docs     man and groff, which check that the manual pages render
#   hub      build, and logrotate, systemd (systemd-analyze) and zip: tests/hub_test.sh
#   interop  the tosser that the interoperability tests run against (crashmail)
#   format   clang-format, for the formatting check
#   all      every group: what .ci/run needs
#
# Packages that are installed already are left alone, so the script can run any number of
# times; the package lists are fetched (apt-get update) only when apt does not know one of
# the packages it is to install.
#
# Without an option the missing packages are installed, through sudo when not run as root.
# --check only names the missing packages (exit 1 when there are any). --if-root installs
# them when run as root where apt-get is, and otherwise names them and the command that
# installs them (exit 1): the Makefile runs it so before each job. --list prints the
# packages of the groups, one a line. On a system without dpkg nothing can be checked:
# --check and --if-root then say nothing and leave the rest to CMake.
set -euo pipefail

# The packages of each group. nlohmann-json3-dev is the JSON library of the reports;
# libdeflate-dev and zlib1g-dev inflate the packets of mail bundles (zlib1g-dev also writes
# the bundles of the tests and benchmarks).
Packages() {
  case $1 in
    build) echo cmake ninja-build make g++ gzip nlohmann-json3-dev zlib1g-dev libdeflate-dev ;;
    test) echo "$(Packages build) libgtest-dev libgmock-dev zip unzip" ;;
    asan) echo "$(Packages test) clang libclang-rt-14-dev" ;;
    fuzz) echo "$(Packages build) clang libclang-rt-14-dev" ;;
    bench) echo "$(Packages build) libbenchmark-dev ripgrep" ;;
    package) echo "$(Packages build) dpkg-dev fakeroot lintian" ;;
    docs) echo man-db groff-base ;;
    hub) echo "$(Packages build) logrotate systemd zip" ;;
    interop) echo crashmail ;;
    format) echo clang-format ;;
    all)
      local group
      for group in test asan fuzz bench package docs hub interop format; do Packages $group; done
      ;;
    *) return 1 ;;
  esac
}

Usage() {
  echo "usage: $0 [--check | --if-root | --list] GROUP..." >&2
  echo "groups: build test asan fuzz bench package docs hub interop format all" >&2
  exit 2
}

mode=install
case ${1:-} in
  --check) mode=check; shift ;;
  --if-root) mode=if-root; shift ;;
  --list) mode=list; shift ;;
  -*) Usage ;;
esac
[ $# -gt 0 ] || Usage

wanted=()
for group in "$@"; do
  list=$(Packages "$group") || { echo "install-deps: unknown group '$group'" >&2; Usage; }
  for package in $list; do
    [[ " ${wanted[*]} " == *" $package "* ]] || wanted+=("$package")
  done
done

if [ $mode = list ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  [ $mode = install ] || exit 0
  echo "install-deps: no dpkg on this system; install these Debian packages or their" >&2
  echo "counterparts by hand: ${wanted[*]}" >&2
  exit 1
fi

# The packages that dpkg does not list as installed.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null |
            awk '$2 == "ii" { print $1 }' || true)
missing=()
for package in "${wanted[@]}"; do
  grep -qxF -- "$package" <<<"$installed" || missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0

Tell() {
  echo "install-deps: Debian packages of '$*' that are not installed: ${missing[*]}" >&2
  echo "  install them with:  sudo apt-get install ${missing[*]}" >&2
  echo "  or:                 sudo tools/install-deps.sh $*" >&2
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  case $mode in
    check | if-root) Tell "$@"; exit 1 ;;
  esac
  if ! command -v sudo >/dev/null 2>&1; then
    Tell "$@"
    echo "install-deps: not root and no sudo: run it as root" >&2
    exit 1
  fi
  sudo=(sudo)
fi
if [ $mode = check ] || ! command -v apt-get >/dev/null 2>&1; then
  Tell "$@"
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# A fresh machine may have no package lists yet, or old ones.
for package in "${missing[@]}"; do
  if ! apt-cache show -- "$package" >/dev/null 2>&1; then
    echo "install-deps: apt does not know $package: fetching the package lists" >&2
    "${sudo[@]}" apt-get update -q
    break
  fi
done
echo "install-deps: installing ${missing[*]}" >&2
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
