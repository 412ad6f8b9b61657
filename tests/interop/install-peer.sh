#!/usr/bin/env bash
# Installs the FidoNet tosser that the interoperability tests run against
# (Debian's crashmail package: crashmail, crashwrite and their tools), unless it
# is there already. Meant for a clean CI machine; needs root or sudo.
set -euo pipefail

if command -v crashmail >/dev/null 2>&1 && command -v crashwrite >/dev/null 2>&1; then
  echo "install-peer: crashmail is already installed"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

# A clean machine may have no package lists yet: fetch them when apt does not
# know the package.
if ! apt-cache show crashmail >/dev/null 2>&1; then
  "${sudo[@]}" apt-get update -q
fi
"${sudo[@]}" apt-get install -y -q --no-install-recommends crashmail

command -v crashmail >/dev/null 2>&1 && command -v crashwrite >/dev/null 2>&1
echo "install-peer: crashmail installed"
