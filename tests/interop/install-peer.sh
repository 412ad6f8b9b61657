#!/usr/bin/env bash
# Installs the FidoNet tosser that the interoperability tests run against (Debian's
# crashmail package: crashmail, crashwrite and their tools) through the project's one
# installer, tools/install-deps.sh (its interop group), unless it is there already.
# Needs root or sudo when it has to install.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

"$root/tools/install-deps.sh" interop
for tool in crashmail crashwrite; do
  command -v "$tool" >/dev/null 2>&1 || { echo "install-peer: $tool is missing" >&2; exit 1; }
done
echo "install-peer: crashmail is installed"
