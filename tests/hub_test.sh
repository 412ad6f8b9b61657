#!/usr/bin/env bash
# The files a hub needs, as the package installs them:
#
#   tests/hub_test.sh BUILD_DIR [PACKAGE.deb]
#
# BUILD_DIR holds the built programs (src/scanner/paksift, ...).
#  - /etc/logrotate.d/paksift, run by logrotate while paksift is writing its log, keeps
#    every line of that run; the same rotation without delaycompress loses lines, which
#    shows that the check can tell;
#  - the example configuration, pointed at a scratch /var/spool/fido, passes --check without
#    a warning and sifts an inbound of packets and ARCmail bundles of every day;
#  - the after-session script with the real paksift and that configuration, while a mailer
#    delivers a bad packet during the run: delivered into received/, it waits there untossed
#    and the next run sets it aside; delivered straight into the inbound, paksift's last
#    listing names it, and nothing is tossed;
#  - with PACKAGE.deb (as root): it installs, systemd-analyze verify finds nothing in its
#    units, its conffiles are the configuration, the after-session script and the rotation,
#    and a purge removes them.
# Prints PASS or FAIL for each check and a closing count; exits 1 when a check failed.
set -uo pipefail
build=$(cd "$1" && pwd)
package=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
paksift=$build/src/scanner/paksift
# shellcheck source=support/checks.sh
. "$root/tests/support/checks.sh"

# --- The rotation of the log during a run -------------------------------------------------
# RotateDuringARun ROTATION: DIR/inbound of 2000 packets; paksift appends its log to
# DIR/log/paksift.log as after-session does, and its screen goes into a FIFO that is not read
# until the log has been rotated with ROTATION (its paths moved to DIR), so that the run is
# at work then. Every packet must have its line once in what the rotation left.
RotateDuringARun() {
  local rotation=$1 dir
  dir=$(mktemp -d "$work/rotate.XXXXXX")
  mkdir -p "$dir/inbound" "$dir/log"
  local names=() n
  for n in $(seq -w 1 2000); do names+=("$dir/inbound/0000$n.pkt"); done
  tee "${names[@]}" <"$root/examples/inbound/0000a001.pkt" >/dev/null
  printf 'LogLevel=3\nScreenLevel=3\nSubject=free money\nPackets=%s/inbound/*.pkt\n' "$dir" \
    >"$dir/paksift.cfg"
  sed -e "s|/var/log/fido|$dir/log|g" "$rotation" >"$dir/rotation"
  mkfifo "$dir/screen"
  "$paksift" --jobs 1 "$dir/paksift.cfg" >>"$dir/log/paksift.log" 2>"$dir/screen" &
  local pid=$!
  exec 8<"$dir/screen"  # paksift runs until the FIFO is full, then waits
  local tries=0
  until [ "$(grep -c 'Checking packet' "$dir/log/paksift.log")" -ge 100 ]; do
    tries=$((tries + 1))
    [ $tries -lt 500 ] || { echo "paksift wrote no lines"; kill $pid; return 1; }
    sleep 0.02
  done
  logrotate --force --state "$dir/state" "$dir/rotation" || return 1
  cat <&8 >/dev/null
  exec 8<&-
  wait $pid
  echo "paksift ended with $?"
  [ -e "$dir/log/paksift.log.1" ] || [ -e "$dir/log/paksift.log.1.gz" ] ||
    { echo "no rotation took place"; return 1; }
  local lines
  lines=$(cd "$dir/log" && for f in paksift.log*; do
            case $f in *.gz) zcat "$f" ;; *) cat "$f" ;; esac
          done | grep -c 'Checking packet')
  echo "$lines packets' lines of 2000 kept"
  [ "$lines" -eq 2000 ] && zcat -f "$dir"/log/paksift.log* | grep -q 'Run time: '
}
sed '/delaycompress/d' "$root/packaging/logrotate" >"$work/without-delaycompress"
Check "logrotate.d/paksift keeps every line of a run rotated while it writes" \
  RotateDuringARun "$root/packaging/logrotate"
Check "the same rotation without delaycompress loses lines" \
  bash -c '! "$@"' _ RotateDuringARun "$work/without-delaycompress"

# --- The example configuration ------------------------------------------------------------
spool=$work/spool
mkdir -p "$spool/inbound"
sed "s|/var/spool/fido|$spool|g" "$root/examples/paksift.cfg" >"$work/hub.cfg"
cp "$root"/examples/inbound/*.pkt "$spool/inbound/"
# A bundle of every day of the week, in both cases; the packet inside is clean.
(cd "$work" && cp "$root/examples/inbound/0000a001.pkt" 00000001.pkt &&
 for day in mo TU we Th fr SA su; do zip -q "$spool/inbound/0000ab00.${day}0" 00000001.pkt; done)
"$paksift" --check "$work/hub.cfg" >"$work/check.out" 2>"$work/check.err"
Check "the example configuration passes --check" test $? -eq 0
Check "--check finds nothing to warn about in it" \
  bash -c '! cut -c1 "$1" | grep -q "[!+]"' _ "$work/check.err"
"$paksift" "$work/hub.cfg" >"$work/hub.log" 2>/dev/null
Check "its Bundles= line reads the bundles of every day" \
  bash -c '[ "$(grep -c "Checking bundle" "$1")" -eq 7 ]' _ "$work/hub.log"

# --- The after-session script while a mailer delivers ------------------------------------
# SessionWhileDelivering INTO: the after-session script, its paths moved into DIR, with the
# real paksift on the example configuration and stand-ins for crashmail (which notes what
# the inbound holds in DIR/tossed and takes its packets), mail and logger. received/ holds
# 2000 packets; paksift's log goes through a FIFO that is read a line at a time until the
# first packet is checked, so that paksift, its inbound listed, waits for the rest to be
# read; then a mailer delivers a bad packet, 0000ffff.pkt, into INTO (received or inbound).
# Prints the directory DIR.
SessionWhileDelivering() {
  local into=$1 dir n
  dir=$(mktemp -d "$work/session.XXXXXX")
  mkdir -p "$dir/spool/received" "$dir/spool/inbound" "$dir/log" "$dir/etc" "$dir/bin"
  local names=()
  for n in $(seq -w 1 2000); do names+=("$dir/spool/received/0000$n.pkt"); done
  tee "${names[@]}" <"$root/examples/inbound/0000a001.pkt" >/dev/null
  sed "s|/var/spool/fido|$dir/spool|g" "$root/examples/paksift.cfg" >"$dir/etc/paksift.cfg"
  sed -e "s|/var/spool/fido|$dir/spool|g" -e "s|/var/log/fido|$dir/log|g" \
      -e "s|/etc/fido|$dir/etc|g" "$root/examples/after-session" >"$dir/after-session"
  cat >"$dir/bin/paksift" <<'EOF'
#!/bin/sh
[ -e "$HOLD/held" ] && exec "$REAL_PAKSIFT" "$@"
mkfifo "$HOLD/fifo"
"$REAL_PAKSIFT" "$@" >"$HOLD/fifo" &
pid=$!
exec 3<"$HOLD/fifo"
while IFS= read -r line <&3; do
  printf '%s\n' "$line"
  case $line in *"Checking packet"*) break ;; esac
done
: >"$HOLD/held"
n=0
while [ ! -e "$HOLD/go" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n + 1)); done
cat <&3
wait $pid
EOF
  cat >"$dir/bin/crashmail" <<'EOF'
#!/bin/sh
{ ls "$HOLD/spool/inbound"; echo "--- tossed"; } >>"$HOLD/tossed"
rm -f "$HOLD/spool/inbound"/*.pkt
EOF
  printf '#!/bin/sh\n{ echo "alert $*"; cat; } >>"$HOLD/alert"\n' >"$dir/bin/mail"
  cp "$dir/bin/mail" "$dir/bin/logger"
  chmod +x "$dir/bin"/*
  (HOLD=$dir REAL_PAKSIFT=$paksift PATH=$dir/bin:$PATH sh "$dir/after-session" \
     >"$dir/printed" 2>&1; echo $? >"$dir/exit") &
  local session=$! tries=0
  until [ -e "$dir/held" ] || [ $tries -ge 1000 ]; do sleep 0.01; tries=$((tries + 1)); done
  cp "$root/examples/inbound/0000a002.pkt" "$dir/spool/$into/.0000ffff.tmp"
  mv "$dir/spool/$into/.0000ffff.tmp" "$dir/spool/$into/0000ffff.pkt"
  : >"$dir/go"
  wait $session
  echo "$dir"
}
# A packet that arrives in received/ while paksift runs is neither tossed nor moved; the
# next run moves it and paksift sets it aside.
MailerDeliversIntoReceived() {
  local dir
  dir=$(SessionWhileDelivering received)
  [ -e "$dir/held" ] || { echo "paksift was not held"; return 1; }
  [ "$(cat "$dir/exit")" = 0 ] && [ ! -s "$dir/printed" ] && [ ! -e "$dir/alert" ] ||
    { echo "exit $(cat "$dir/exit"):"; cat "$dir/printed" "$dir/alert"; return 1; }
  [ "$(grep -c '\.pkt$' "$dir/tossed")" -eq 2000 ] && ! grep -q 0000ffff "$dir/tossed" ||
    { echo "tossed: $(grep -c '\.pkt$' "$dir/tossed") packets, $(grep 0000ffff "$dir/tossed")"; return 1; }
  [ -e "$dir/spool/received/0000ffff.pkt" ] || { echo "0000ffff.pkt left received/"; return 1; }
  : >"$dir/tossed"
  HOLD=$dir REAL_PAKSIFT=$paksift PATH=$dir/bin:$PATH sh "$dir/after-session" || return 1
  [ "$(ls "$dir/spool/received")" = "" ] && [ "$(ls "$dir/spool/inbound")" = 0000ffff.SFT ] &&
    ! grep -q 0000ffff.pkt "$dir/tossed" ||
    { echo "after the next run:"; ls "$dir/spool/received" "$dir/spool/inbound"; cat "$dir/tossed"; return 1; }
}
# Delivered straight into the inbound, the same packet is caught by paksift's last listing:
# the run ends with 6, the script alerts and nothing is tossed.
MailerDeliversIntoTheInbound() {
  local dir
  dir=$(SessionWhileDelivering inbound)
  [ -e "$dir/held" ] || { echo "paksift was not held"; return 1; }
  [ "$(cat "$dir/exit")" != 0 ] && [ ! -e "$dir/tossed" ] && grep -q 'scan not complete' "$dir/alert" &&
    grep -q "Packet $dir/spool/inbound/0000ffff.pkt arrived during the run" "$dir/log/paksift.log" ||
    { echo "exit $(cat "$dir/exit"):"; cat "$dir/alert" "$dir/tossed"; tail "$dir/log/paksift.log"; return 1; }
  cmp -s "$dir/spool/inbound/0000ffff.pkt" "$root/examples/inbound/0000a002.pkt"
}
Check "after-session: a packet delivered while paksift runs waits in received/, untossed" \
  MailerDeliversIntoReceived
Check "after-session: delivered into the inbound instead, paksift names it and nothing is tossed" \
  MailerDeliversIntoTheInbound

# --- The package ---------------------------------------------------------------------------
if [ -z "$package" ]; then
  echo "SKIP the package's checks: no package given"
elif [ "$(id -u)" -ne 0 ]; then
  echo "SKIP the package's checks: dpkg -i needs root"
elif dpkg-query -W paksift >/dev/null 2>&1; then
  echo "SKIP the package's checks: a paksift package is installed already"
else
  Check "the package installs" dpkg -i "$package"
  Check "systemd-analyze verify finds nothing in paksift.service and paksift.timer" \
    bash -c 'out=$(systemd-analyze verify /lib/systemd/system/paksift.service \
                   /lib/systemd/system/paksift.timer 2>&1) && [ -z "$out" ] || { echo "$out"; exit 1; }'
  Check "its conffiles are the configuration, the after-session script and the rotation" \
    bash -c '[ "$(dpkg-query --control-show paksift conffiles | sort)" = "$(printf "%s\n" \
      /etc/fido/after-session /etc/fido/paksift.cfg /etc/logrotate.d/paksift)" ]'
  Check "the installed after-session script is the example" \
    cmp /etc/fido/after-session "$root/examples/after-session"
  Check "logrotate reads the installed rotation" logrotate --debug /etc/logrotate.d/paksift
  dpkg --purge paksift >/dev/null
  Check "a purge removes the hub's files" \
    bash -c '! [ -e /etc/fido/paksift.cfg ] && ! [ -e /etc/logrotate.d/paksift ] &&
             ! [ -e /lib/systemd/system/paksift.timer ]'
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
