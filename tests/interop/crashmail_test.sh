#!/usr/bin/env bash
# Interoperability tests against a real FidoNet tosser, Debian's crashmail package
# (crashmail and crashwrite).
#
#   tests/interop/crashmail_test.sh BUILD_DIR
#
# BUILD_DIR is a build tree such as build/dev, holding src/view/pakview,
# src/trim/paktrim and, once it exists, src/scanner/paksift. Everything happens in
# a fresh mktemp -d directory: several crashmail nodes, each with its own
# configuration, inbound, outbound and *.msg message base, all run without root and
# without touching /etc. Every check prints PASS, FAIL (with details) or SKIP; the
# script ends with a "passed, failed, skipped" line and exits non-zero when any
# check failed. Set KEEP_WORK=1 to keep the work directory even when all passed.
#
# The checks:
#  - packets that crashwrite writes (netmail, netmail from a point, echomail) are
#    listed by pakview with the names, subject, addresses, date and text that
#    crashwrite was given;
#  - echomail that crashmail exports through a small network of nodes (with SEEN-BY
#    and PATH lines, one message around a loop) is listed by pakview with those
#    PATH lines;
#  - packets that paktrim writes are tossed by crashmail into a fresh message base
#    without complaint, each area holding exactly the messages that were kept;
#  - paksift scans the exported echomail, and MyAddress and Circular rules flag
#    exactly the messages whose PATH they concern; a StopMessage move leaves two
#    packets that crashmail tosses without complaint;
#  - ZIP bundles that zip made of such packets are scanned with Bundles=: the one
#    with bad mail is unpacked (a message moved out, a packet renamed), a clean one
#    is left byte for byte, one that holds a text file is renamed whole; crashmail,
#    with ZIP as its unpacker, then tosses every good message exactly once and
#    none of the bad ones, and leaves the .SFT and .SIFTED files alone; hostile
#    bundles, made to hide a bad packet from one reading of ZIP archives, are each
#    set aside with a line that says why, and crashmail tosses no bad message from
#    what paksift leaves, whatever its exit code (how many crashmail would toss
#    without paksift is printed at the end);
#  - the README's after-session script, with the example configuration and crashmail as
#    the tosser: it moves the packets and bundles of the mailer's received/ into the
#    inbound, paksift sets the spam aside, crashmail tosses every good message once and no
#    bad one; a packet whose name the inbound held waits and is tossed in the next round;
#  - texts of 1.3 and 2.6 MB that crashmail forwards before spam: pakview lists every
#    message whole, paktrim takes out a long one or the spam, paksift moves the spam
#    out, and crashmail tosses exactly the messages kept, the long texts whole, and the
#    .SFT renamed back as the moved one;
#  - a point's echomail that crashmail exports to its boss with the point in the 2+
#    header: pakview and paksift name the point, trusting the boss does not skip the
#    point's packet (trusting the point does), and after a move and a trim the boss
#    tosses exactly the messages kept, and the .SFT renamed back. The paksift checks
#    are skipped while paksift is not built.
#
# "Without complaint" means: crashmail exits with 0, writes no line of its most
# important log level ("!": bad packets, unexpected end of file, unknown or unlinked
# areas, dupes), renames no packet to .bad, leaves its inbound empty and puts no
# message into the BAD area.
#
# Which message of a packet is which is learnt from crashmail itself: a copy of the
# packet is tossed by a node that knows none of its areas, so that crashmail files
# every message in the BAD area, numbered in packet order.
set -euo pipefail
export LC_ALL=C
exec </dev/null

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PAKVIEW=$BUILD/src/view/pakview
PAKTRIM=$BUILD/src/trim/paktrim
PAKSIFT=$BUILD/src/scanner/paksift

WORK=$(mktemp -d "${TMPDIR:-/tmp}/crashmail-interop.XXXXXX")
PASSED=0
FAILED=0
SKIPPED=0
NL=$'\n'
SOH=$'\001'
RULE_EQ=$(printf '=%.0s' {1..72})
RULE_DASH=$(printf -- '-%.0s' {1..72})

# ---------------------------------------------------------------------------
# Reporting

# sift_expecting CODE WHY CONFIG LOG SCREEN: runs paksift on CONFIG, its log into LOG and
# its screen into SCREEN; fails, showing the log, unless it ends with CODE (WHY says what
# that code means, or is empty).
sift_expecting() {
  local want=$1 why=$2 config=$3 log=$4 screen=$5 rc
  set +e
  "$PAKSIFT" "$config" >"$log" 2>"$screen" </dev/null
  rc=$?
  set -e
  if [ "$rc" -ne "$want" ]; then
    cat "$log"
    fail "paksift ended with $rc, expected $want${why:+ ($why)}"
  fi
}

# run_check NAME COMMAND [ARG...]: runs the command in a subshell with errexit on;
# PASS when it succeeds, FAIL with its output otherwise.
run_check() {
  local name=$1 rc
  shift
  set +e
  ( set -e; "$@" ) >"$WORK/check.out" 2>&1
  rc=$?
  set -e
  if [ "$rc" -eq 0 ]; then
    PASSED=$((PASSED + 1))
    echo "PASS: $name"
  else
    FAILED=$((FAILED + 1))
    echo "FAIL: $name"
    cat -v "$WORK/check.out" | sed 's/^/    /'
  fi
}

skip_check() {
  SKIPPED=$((SKIPPED + 1))
  echo "SKIP: $2: $1"
}

# have PROGRAM: fails the current check when the program is not built.
have() {
  [ -x "$1" ] || fail "$1 is not built"
}

# note TEXT...: a figure of a check, printed at the end.
note() {
  printf '%s\n' "$*" >>"$WORK/notes"
}

# fail TEXT...: prints the reason of a failure and fails the current check.
fail() {
  printf '%s\n' "$*"
  return 1
}

# same_lines WHAT EXPECTED_FILE ACTUAL_FILE: fails with a diff when they differ.
same_lines() {
  if ! cmp -s "$2" "$3"; then
    echo "$1 differs (--- expected, +++ actual):"
    diff -u "$2" "$3" | tail -n +3 || true
    return 1
  fi
}

# expect_lines WHAT ACTUAL_FILE [LINE...]: the file holds exactly these lines.
expect_lines() {
  local what=$1 actual=$2
  shift 2
  if [ $# -gt 0 ]; then
    printf '%s\n' "$@" >"$WORK/expected.lines"
  else
    : >"$WORK/expected.lines"
  fi
  same_lines "$what" "$WORK/expected.lines" "$actual"
}

# ---------------------------------------------------------------------------
# crashmail nodes

# cm_node DIR AKA: writes DIR/crashmail.prefs for a node with the address 2:AKA, a
# netmail and a BAD area; more configuration lines come from standard input, where
# @MSG@ stands for the node's message base directory and @AKA@ for its address.
cm_node() {
  local dir=$1 aka=$2
  mkdir -p "$dir/in" "$dir/out" "$dir/tmp" "$dir/pkt" "$dir/msg" "$dir/posted"
  {
    echo 'SYSOP "Interop Sysop"'
    echo "LOGFILE \"$dir/crashmail.log\""
    echo 'LOGLEVEL 6'
    echo "DUPEFILE \"$dir/dupes\" 200"
    echo 'DUPEMODE BAD'
    echo 'DEFAULTZONE 2'
    echo "INBOUND \"$dir/in\""
    echo "OUTBOUND \"$dir/out\""
    echo "TEMPDIR \"$dir/tmp\""
    echo "CREATEPKTDIR \"$dir/tmp\""
    echo "PACKETDIR \"$dir/pkt\""
    echo "STATSFILE \"$dir/crashmail.stats\""
    echo "AKA 2:$aka"
    echo "NETMAIL \"NETMAIL\" 2:$aka MSG \"$dir/msg/netmail\""
    echo "AREA \"BAD\" 2:$aka MSG \"$dir/msg/bad\""
    sed -e "s|@MSG@|$dir/msg|g" -e "s|@AKA@|2:$aka|g"
  } >"$dir/crashmail.prefs"
}

# cm_run DIR ARG...: runs crashmail with the node's configuration.
cm_run() {
  local dir=$1
  shift
  if ! crashmail SETTINGS "$dir/crashmail.prefs" "$@" >>"$dir/crashmail.out" 2>&1; then
    tail -n 20 "$dir/crashmail.out"
    fail "crashmail $* failed in $dir"
  fi
}

# fresh_base DIR: a node 2:250/14 whose feed is 2:250/13, with the areas TESTECHO
# and LOOPECHO and a netmail area, all empty.
fresh_base() {
  cm_node "$1" 250/14 <<'EOF'
NODE 2:250/13 "" ""
AREA "TESTECHO" @AKA@ MSG "@MSG@/testecho"
EXPORT %2:250/13
AREA "LOOPECHO" @AKA@ MSG "@MSG@/loopecho"
EXPORT %2:250/13
EOF
}

# zip_node DIR: a node 2:250/14 whose feed is 2:250/13, with the area TESTECHO, that
# unpacks ZIP bundles with unzip -j.
zip_node() {
  cm_node "$1" 250/14 <<'EOF'
NODE 2:250/13 "" ""
AREA "TESTECHO" @AKA@ MSG "@MSG@/testecho"
EXPORT %2:250/13
PACKER "ZIP" "/usr/bin/zip -j %a %f" "/usr/bin/unzip -j %a" "PK"
EOF
}

# toss_clean DIR PACKET...: copies the packets into the node's inbound (as
# 00000001.pkt, 00000002.pkt, ... so that crashmail takes them in this order),
# tosses them and fails on any complaint.
toss_clean() {
  local dir=$1 n=0 p
  shift
  for p in "$@"; do
    n=$((n + 1))
    cp "$p" "$dir/in/$(printf '%08x.pkt' "$n")"
  done
  cm_run "$dir" TOSS
  if grep -q '^!' "$dir/crashmail.log"; then
    grep '^!' "$dir/crashmail.log"
    fail "crashmail complained while tossing $*"
  fi
  if [ -n "$(ls -A "$dir/in")" ]; then
    ls -l "$dir/in"
    fail "crashmail left files in its inbound"
  fi
  if [ -n "$(msg_files "$dir/msg/bad")" ]; then
    area_subjects "$dir" bad
    fail "crashmail put messages into its BAD area"
  fi
}

# msg_files DIR: the *.msg files of a message area, in message number order.
msg_files() {
  local f
  for f in "$1"/*.msg; do
    if [ -f "$f" ]; then echo "${f##*/}"; fi
  done | sort -n | sed "s|^|$1/|"
}

# area_subjects DIR AREA: the subject of every message of the area (the area
# directory's name in lower case), one a line, in message number order.
area_subjects() {
  local f s
  for f in $(msg_files "$1/msg/$2"); do
    s=$(dd if="$f" bs=1 skip=72 count=72 2>/dev/null | tr '\000' '\n')
    printf '%s\n' "${s%%"$NL"*}"
  done
}

# packet_order PACKET: the subjects of the packet's messages in packet order, as
# crashmail reads them (see the top of this file). The node's address, 2:250/99,
# is no destination of the netmail either, so netmail ends up in BAD as well.
packet_order() {
  local dir
  mkdir -p "$WORK/order"
  dir=$(mktemp -d "$WORK/order/node.XXXXXX")
  cm_node "$dir" 250/99 <<'EOF'
NODE 2:250/13 "" ""
EOF
  cp "$1" "$dir/in/00000001.pkt"
  cm_run "$dir" TOSS
  area_subjects "$dir" bad
}

# ---------------------------------------------------------------------------
# A small echomail network of four crashmail nodes, 2:250/11, 2:250/12, 2:250/13
# and 2:250/21, whose packets for 2:250/14 are the packets under test.
#
# TESTECHO runs along the chain 2:250/11 - 2:250/12 - 2:250/13 - 2:250/14, with
# 2:250/21 linked to 2:250/13 as well. LOOPECHO is linked in a ring 2:250/12 -> 2:250/13 -> 2:250/21 -> 2:250/12 (each node sends to
# the next and only receives from the one before it), and 2:250/12 and 2:250/13
# ignore dupes there, so that one message goes round the ring once and reaches
# 2:250/14 twice, the second time with a PATH that holds 250/12 and 250/13 twice.
#
# Nothing moves by itself: after every crashmail run, deliver() takes the packets
# named in the node's flow files and puts them into the inbound of the node they are
# addressed to, renamed by a running number so that names never collide and every
# inbound is tossed in delivery order. Packets for 2:250/14 are collected in
# $WORK/to14. Local messages are written with crashwrite into the node's posted/
# directory (which keeps them, so that crashwrite's message ids stay unique) and a
# copy goes into the inbound, tossed with NOSECURITY.

NET=$WORK/net
TO14=$WORK/to14
PKT_A=$WORK/exported/A.pkt
PKT_B=$WORK/exported/B.pkt
declare -A INBOUND_OF=()
DELIVERY_SEQ=0

node_dir() { echo "$NET/n${1#250/}"; }

# deliver DIR: empties the node's outbound into the inbounds of its links.
deliver() {
  local dir=$1 f base hex addr dest line src
  for f in "$dir"/out/*; do
    [ -e "$f" ] || continue
    base=${f##*/}
    hex=${base:0:8}
    addr=$((16#${hex:0:4}))/$((16#${hex:4:4}))
    dest=${INBOUND_OF[$addr]:-}
    [ -n "$dest" ] || fail "outbound $f is for $addr, which is not part of the network"
    case $base in
      *.flo | *.clo | *.dlo | *.hlo)
        while IFS= read -r line; do
          src=${line#[\^#~]}
          [ -n "$src" ] || continue
          DELIVERY_SEQ=$((DELIVERY_SEQ + 1))
          mv "$src" "$dest/$(printf '%08x.pkt' "$DELIVERY_SEQ")"
        done <"$f"
        rm -f "$f"
        ;;
      *.out | *.cut | *.dut | *.hut)
        DELIVERY_SEQ=$((DELIVERY_SEQ + 1))
        mv "$f" "$dest/$(printf '%08x.pkt' "$DELIVERY_SEQ")"
        ;;
      *) fail "unexpected file in the outbound: $f" ;;
    esac
  done
}

# post AKA AREA SUBJECT: a local echomail message of the node.
post() {
  local dir
  dir=$(node_dir "$1")
  printf 'This is "%s".\nIt was posted at 2:%s in %s.\n' "$3" "$1" "$2" >"$dir/post.txt"
  crashwrite DIR "$dir/posted" FROMNAME "Sysop of $1" FROMADDR "2:$1" TONAME "All" \
    TOADDR "2:$1" SUBJECT "$3" AREA "$2" ORIGIN "Interop node 2:$1" \
    TEXT "$dir/post.txt" >>"$dir/crashwrite.out"
}

# run_node AKA: tosses the node's inbound and its new local messages, then delivers.
run_node() {
  local dir p security=()
  dir=$(node_dir "$1")
  for p in "$dir"/posted/*.pkt; do
    [ -e "$p" ] || continue
    if ! grep -qxF "${p##*/}" "$dir/posted.list" 2>/dev/null; then
      echo "${p##*/}" >>"$dir/posted.list"
      DELIVERY_SEQ=$((DELIVERY_SEQ + 1))
      cp "$p" "$dir/in/$(printf '%08x.pkt' "$DELIVERY_SEQ")"
      security=(NOSECURITY)
    fi
  done
  cm_run "$dir" TOSS "${security[@]}"
  deliver "$dir"
}

build_network() {
  mkdir -p "$TO14" "$WORK/exported"
  cm_node "$(node_dir 250/11)" 250/11 <<'EOF'
NODE 2:250/12 "" ""
AREA "TESTECHO" @AKA@ MSG "@MSG@/testecho"
EXPORT 2:250/12
EOF
  cm_node "$(node_dir 250/12)" 250/12 <<'EOF'
NODE 2:250/11 "" ""
NODE 2:250/13 "" ""
NODE 2:250/21 "" ""
AREA "TESTECHO" @AKA@ MSG "@MSG@/testecho"
EXPORT 2:250/11 2:250/13
AREA "LOOPECHO" @AKA@ MSG "@MSG@/loopecho"
EXPORT 2:250/13 @2:250/21
IGNOREDUPES
EOF
  cm_node "$(node_dir 250/13)" 250/13 <<'EOF'
NODE 2:250/12 "" ""
NODE 2:250/14 "" ""
NODE 2:250/21 "" ""
AREA "TESTECHO" @AKA@ MSG "@MSG@/testecho"
EXPORT 2:250/12 2:250/14 2:250/21
AREA "LOOPECHO" @AKA@ MSG "@MSG@/loopecho"
EXPORT @2:250/12 2:250/21 2:250/14
IGNOREDUPES
EOF
  cm_node "$(node_dir 250/21)" 250/21 <<'EOF'
NODE 2:250/12 "" ""
NODE 2:250/13 "" ""
AREA "TESTECHO" @AKA@ MSG "@MSG@/testecho"
EXPORT 2:250/13
AREA "LOOPECHO" @AKA@ MSG "@MSG@/loopecho"
EXPORT @2:250/13 2:250/12
EOF
  local a
  for a in 250/11 250/12 250/13 250/21; do
    INBOUND_OF[$a]=$(node_dir "$a")/in
  done
  INBOUND_OF[250/14]=$TO14

  post 250/11 TESTECHO "From eleven"
  run_node 250/11
  post 250/12 TESTECHO "From twelve"
  post 250/12 LOOPECHO "Loop test"
  run_node 250/12
  post 250/21 TESTECHO "From twentyone"
  run_node 250/21
  post 250/13 TESTECHO "From thirteen"
  run_node 250/13 # packet A for 2:250/14; "Loop test" goes on to 2:250/21
  run_node 250/21 # "Loop test" back to 2:250/12
  post 250/12 TESTECHO "After loop"
  run_node 250/12 # "Loop test" a second time to 2:250/13, with "After loop"
  run_node 250/13 # packet B for 2:250/14

  local got
  got=$(ls "$TO14")
  [ "$(echo "$got" | wc -l)" -eq 2 ] || fail "expected 2 packets for 2:250/14, got: $got"
  cp "$TO14/$(echo "$got" | sed -n 1p)" "$PKT_A"
  cp "$TO14/$(echo "$got" | sed -n 2p)" "$PKT_B"
  if grep -q '^!' "$NET"/*/crashmail.log; then
    grep '^!' "$NET"/*/crashmail.log
    fail "a node of the network complained"
  fi
  packet_order "$PKT_A" >"$WORK/exported/A.order"
  packet_order "$PKT_B" >"$WORK/exported/B.order"
  expect_lines "messages of packet A" "$WORK/exported/A.order" \
    "From eleven" "From twelve" "Loop test" "From twentyone" "From thirteen"
  expect_lines "messages of packet B" "$WORK/exported/B.order" "Loop test" "After loop"
}

need_network() {
  { [ -s "$PKT_A" ] && [ -s "$PKT_B" ]; } || fail "the crashmail network did not export its packets"
}

# ---------------------------------------------------------------------------
# crashwrite -> pakview

CW=$WORK/crashwrite

# attribute_names PACKET: the names pakview gives the attribute word of the first
# message of the packet, each followed by a blank.
attribute_names() {
  local lo hi word bit out=""
  local names=(Private Crash Recd Sent FileAttached Intransit Orphan KillSent Local
    HoldForPickup Unused FileRequest ReturnReceiptRequest IsReturnReceipt AuditRequest
    FileUpdateReq)
  read -r lo hi < <(od -An -tu1 -j68 -N2 "$1")
  word=$((lo + 256 * hi))
  for bit in {0..15}; do
    if ((word & (1 << bit))); then out+="${names[$bit]} "; fi
  done
  printf '%s' "$out"
}

# first_text PACKET: the text of the first message of the packet as lines (split at
# CR), read straight from the bytes: after the 58-byte packet header and the 34
# bytes of the message's fixed fields come the to-name, the from-name, the subject
# and the text, each ended by a NUL.
first_text() {
  tail -c +93 "$1" | tr '\000' '\n' | sed -n 4p | tr '\r' '\n' | sed '${/^$/d}'
}

# cw_write NAME FROMNAME FROMADDR TONAME TOADDR SUBJECT TEXTFILE [ARG...]: runs
# crashwrite into $CW/NAME and writes $CW/NAME.expected, the pakview listing the
# packet must get: the header lines from what crashwrite was given (the date from
# what crashwrite says it wrote), the text lines from the packet's bytes (the
# kludges crashwrite adds included). check_crashwrite_pakview also finds the lines
# of the text file in the listing, in one piece.
cw_write() {
  local name=$1 from=$2 fromaddr=$3 to=$4 toaddr=$5 subject=$6 text=$7
  shift 7
  mkdir -p "$CW/$name"
  crashwrite DIR "$CW/$name" FROMNAME "$from" FROMADDR "$fromaddr" TONAME "$to" \
    TOADDR "$toaddr" SUBJECT "$subject" TEXT "$text" "$@" >"$CW/$name.out"
  local pkt date
  pkt=$(ls "$CW/$name"/*.pkt)
  date=$(sed -n 's/^ Date: //p' "$CW/$name.out")
  [ -n "$date" ] || fail "crashwrite did not say which date it wrote"
  # 2:250/12.3 -> 250/12
  netnode() {
    local a=${1#*:}
    echo "${a%%.*}"
  }
  {
    echo "$RULE_EQ"
    # A point's packet names its origin with the point; a node's names none.
    case $fromaddr in
      *.*) echo "Packet $pkt from ${fromaddr#*:}" ;;
      *) echo "Packet $pkt" ;;
    esac
    echo "$RULE_DASH"
    echo "Message 1 in $pkt"
    echo "Attributes:  $(attribute_names "$pkt")"
    echo "From:        $from at $(netnode "$fromaddr")"
    echo "To:          $to at $(netnode "$toaddr")"
    echo "Subject:     $subject"
    echo "Date:        $date"
    echo "$RULE_DASH"
    first_text "$pkt"
  } >"$CW/$name.expected"
}

# contains_block BIG SMALL: the lines of SMALL occur in BIG consecutively.
contains_block() {
  awk -v small="$2" '
    BEGIN { while ((getline l < small) > 0) want[n++] = l }
    { line[m++] = $0 }
    END {
      for (i = 0; i + n <= m; i++) {
        for (j = 0; j < n && line[i + j] == want[j]; j++) {}
        if (j == n) exit 0
      }
      exit 1
    }' "$1"
}

check_crashwrite_pakview() {
  have "$PAKVIEW"
  local name=$1 text=$2 out
  out=$CW/$name.pakview
  "$PAKVIEW" "$(ls "$CW/$name"/*.pkt)" >"$out" 2>"$CW/$name.pakview.err" ||
    fail "pakview exited with $?"
  same_lines "pakview listing" "$CW/$name.expected" "$out"
  contains_block "$out" "$text" || fail "the lines of the text file are not listed in one piece"
}

prepare_crashwrite() {
  mkdir -p "$CW"
  printf 'Hello from the first line.\nAnd a second line.\n' >"$CW/netmail.txt"
  cw_write netmail "Alice Sender" 2:250/12 "Bob Receiver" 2:250/13 "Test netmail" \
    "$CW/netmail.txt"

  # Names and subject at crashwrite's limits (35 and 71 characters), a sender on a
  # point, a tab, a long line, an empty line and no line end after the last line.
  local long
  long=$(printf 'x%.0s' {1..200})
  printf 'First line\n\tTabbed line\nLong %s end\n\nAfter an empty line\nLast line' \
    "$long" >"$CW/point.txt"
  cw_write point "Alice Q. Sender of the Long Names 1" 2:250/12.3 \
    "Robert Receiver of Long Names Two 2" 2:250/13 \
    "A subject of exactly seventy-one characters, the longest crashwrite ok" \
    "$CW/point.txt"

  printf 'An echomail message.\nWith two lines.\n' >"$CW/echomail.txt"
  cw_write echomail "Carol Poster" 2:250/12 "All" 2:250/13 "Test echomail" \
    "$CW/echomail.txt" AREA TESTECHO ORIGIN "The interop test node"
  local out=$CW/echomail.expected
  [ "$(sed -n 11p "$out")" = "AREA:TESTECHO" ] || fail "crashwrite wrote no AREA line"
  grep -qF " * Origin: The interop test node (2:250/12" "$out" ||
    fail "crashwrite wrote no Origin line"
  grep -q "^${SOH}INTL 2:250/13 2:250/12\$" "$CW/netmail.expected" ||
    fail "crashwrite wrote no INTL kludge for the netmail"
}

# The three packets in one directory, under names that sort in the order
# echomail, netmail, point, listed by one file set with a wildcard.
check_pakview_fileset() {
  have "$PAKVIEW"
  local dir=$WORK/fileset n f i=0
  mkdir -p "$dir"
  : >"$dir.expected"
  for n in echomail netmail point; do
    i=$((i + 1))
    f=$(ls "$CW/$n"/*.pkt)
    cp "$f" "$dir/0000000$i.PKT"
    sed -e "s|^Packet $f\( from .*\)\{0,1\}\$|Packet $dir/0000000$i.PKT\1|" \
      -e "s|^Message 1 in $f\$|Message 1 in $dir/0000000$i.PKT|" "$CW/$n.expected" \
      >>"$dir.expected"
  done
  "$PAKVIEW" "$dir/*.pkt" >"$dir.pakview" 2>/dev/null || fail "pakview exited with $?"
  same_lines "pakview listing of the file set" "$dir.expected" "$dir.pakview"
}

# ---------------------------------------------------------------------------
# pakview on echomail that crashmail exported

# listed_paths LISTING: "subject|PATH text" for every PATH line of every message.
listed_paths() {
  awk -v soh="$SOH" '
    /^Subject:     / { subject = substr($0, 14) }
    index($0, soh "PATH: ") == 1 { print subject "|" substr($0, 8) }' "$1"
}

listed_seenbys() {
  awk '
    /^Subject:     / { subject = substr($0, 14) }
    /^SEEN-BY: / { print subject "|" substr($0, 10) }' "$1"
}

check_pakview_exported() {
  have "$PAKVIEW"
  need_network
  "$PAKVIEW" "$PKT_A" "$PKT_B" >"$WORK/exported.pakview" 2>/dev/null ||
    fail "pakview exited with $?"
  [ "$(grep -c "^Message [0-9]* in $PKT_A\$" "$WORK/exported.pakview")" -eq 5 ] ||
    fail "pakview does not list 5 messages in packet A"
  [ "$(grep -c "^Message [0-9]* in $PKT_B\$" "$WORK/exported.pakview")" -eq 2 ] ||
    fail "pakview does not list 2 messages in packet B"
  grep '^Subject:     ' "$WORK/exported.pakview" | cut -c14- >"$WORK/exported.subjects"
  cat "$WORK/exported/A.order" "$WORK/exported/B.order" >"$WORK/exported.order"
  same_lines "subjects in packet order" "$WORK/exported.order" "$WORK/exported.subjects"
  listed_paths "$WORK/exported.pakview" >"$WORK/exported.paths"
  expect_lines "PATH lines" "$WORK/exported.paths" \
    "From eleven|250/11 12 13" \
    "From twelve|250/12 13" \
    "Loop test|250/12 13" \
    "From twentyone|250/21 13" \
    "From thirteen|250/13" \
    "Loop test|250/12 13 21 12 13" \
    "After loop|250/12 13"
  listed_seenbys "$WORK/exported.pakview" >"$WORK/exported.seenbys"
  [ "$(wc -l <"$WORK/exported.seenbys")" -eq 7 ] ||
    fail "expected one SEEN-BY line per message, got: $(cat "$WORK/exported.seenbys")"
  if grep -v '|250/.* 14' "$WORK/exported.seenbys"; then
    fail "a SEEN-BY line above does not name 250/14"
  fi
}

# ---------------------------------------------------------------------------
# paktrim -> crashmail

TRIM=$WORK/trim

# A packet of six echomail messages in one area, exported by crashmail, and a
# packet of three netmail messages routed by crashmail.
prepare_trim_packets() {
  local dir=$TRIM/hub i
  cm_node "$dir" 250/13 <<'EOF'
NODE 2:250/12 "" ""
NODE 2:250/14 "" ""
AREA "TESTECHO" @AKA@ MSG "@MSG@/testecho"
EXPORT %2:250/12 2:250/14
ROUTE "2:250/14" "2:250/14" 2:250/13
EOF
  mkdir -p "$dir/written"
  for i in 1 2 3 4 5 6; do
    printf 'Echomail number %s.\n' "$i" >"$dir/text.txt"
    crashwrite DIR "$dir/written" FROMNAME "Poster at twelve" FROMADDR 2:250/12 \
      TONAME "All" TOADDR 2:250/13 SUBJECT "Trim echo $i" AREA TESTECHO \
      ORIGIN "Node twelve" TEXT "$dir/text.txt" >>"$dir/crashwrite.out"
    printf 'Netmail number %s.\n' "$i" >"$dir/text.txt"
    if [ "$i" -le 3 ]; then
      crashwrite DIR "$dir/written" FROMNAME "Poster at twelve" FROMADDR 2:250/12 \
        TONAME "Sysop at fourteen" TOADDR 2:250/14 SUBJECT "Trim netmail $i" \
        TEXT "$dir/text.txt" >>"$dir/crashwrite.out"
    fi
  done
  i=0
  local p
  for p in "$dir/written"/*.pkt; do
    i=$((i + 1))
    cp "$p" "$dir/in/$(printf '%08x.pkt' "$i")"
  done
  cm_run "$dir" TOSS
  local flo=$dir/out/00fa000e.flo net=$dir/out/00fa000e.out
  [ -f "$flo" ] || fail "crashmail exported no echomail for 2:250/14"
  [ -f "$net" ] || fail "crashmail routed no netmail to 2:250/14"
  cp "$(sed -n '1s/^[\^#~]//p' "$flo")" "$TRIM/echo.pkt"
  cp "$net" "$TRIM/netmail.pkt"
  packet_order "$TRIM/echo.pkt" >"$TRIM/echo.order"
  expect_lines "messages of the echomail packet" "$TRIM/echo.order" \
    "Trim echo 1" "Trim echo 2" "Trim echo 3" "Trim echo 4" "Trim echo 5" "Trim echo 6"
  packet_order "$TRIM/netmail.pkt" >"$TRIM/netmail.order"
  expect_lines "messages of the netmail packet" "$TRIM/netmail.order" \
    "Trim netmail 1" "Trim netmail 2" "Trim netmail 3"
}

# trim NAME SOURCE SELECTION...: copies SOURCE to $TRIM/NAME/0000abcd.pkt, runs
# paktrim on it and checks the backup.
trim() {
  local name=$1 source=$2
  shift 2
  mkdir -p "$TRIM/$name"
  local pkt=$TRIM/$name/0000abcd.pkt
  cp "$source" "$pkt"
  "$PAKTRIM" "$@" "$pkt" >"$TRIM/$name/paktrim.out" 2>&1 ||
    fail "paktrim $* exited with $?: $(cat "$TRIM/$name/paktrim.out")"
  cmp -s "$source" "$TRIM/$name/0000abcd.BAK" || fail "the backup is not the original packet"
  [ ! -e "$TRIM/$name/0000abcd.\$\$\$" ] || fail "paktrim left its work file"
}

check_trim_echo() {
  have "$PAKTRIM"
  [ -s "$TRIM/echo.pkt" ] || fail "no echomail packet to trim"
  trim echo "$TRIM/echo.pkt" 2 4-5
  fresh_base "$TRIM/echo/base"
  toss_clean "$TRIM/echo/base" "$TRIM/echo/0000abcd.pkt"
  area_subjects "$TRIM/echo/base" testecho >"$TRIM/echo/testecho"
  expect_lines "TESTECHO after the toss" "$TRIM/echo/testecho" \
    "Trim echo 1" "Trim echo 3" "Trim echo 6"
}

check_trim_netmail() {
  have "$PAKTRIM"
  [ -s "$TRIM/netmail.pkt" ] || fail "no netmail packet to trim"
  trim netmail "$TRIM/netmail.pkt" 2
  fresh_base "$TRIM/netmail/base"
  toss_clean "$TRIM/netmail/base" "$TRIM/netmail/0000abcd.pkt"
  area_subjects "$TRIM/netmail/base" netmail >"$TRIM/netmail/netmail"
  expect_lines "NETMAIL after the toss" "$TRIM/netmail/netmail" \
    "Trim netmail 1" "Trim netmail 3"
}

check_trim_mixed() {
  have "$PAKTRIM"
  need_network
  trim mixed "$PKT_A" 1 3-4 # From eleven, Loop test, From twentyone
  fresh_base "$TRIM/mixed/base"
  toss_clean "$TRIM/mixed/base" "$TRIM/mixed/0000abcd.pkt"
  area_subjects "$TRIM/mixed/base" testecho >"$TRIM/mixed/testecho"
  expect_lines "TESTECHO after the toss" "$TRIM/mixed/testecho" "From twelve" "From thirteen"
  area_subjects "$TRIM/mixed/base" loopecho >"$TRIM/mixed/loopecho"
  expect_lines "LOOPECHO after the toss" "$TRIM/mixed/loopecho"
}

check_trim_all() {
  have "$PAKTRIM"
  [ -s "$TRIM/echo.pkt" ] || fail "no echomail packet to trim"
  trim all "$TRIM/echo.pkt" 1-6
  [ "$(wc -c <"$TRIM/all/0000abcd.pkt")" -eq 60 ] ||
    fail "a packet without messages should be its header and terminator, 60 bytes"
  fresh_base "$TRIM/all/base"
  toss_clean "$TRIM/all/base" "$TRIM/all/0000abcd.pkt"
  [ -z "$(msg_files "$TRIM/all/base/msg/testecho")" ] || fail "messages were imported"
}

# ---------------------------------------------------------------------------
# paksift

SIFT=$WORK/sift

# flagged LOG [PATH LABEL ORDER]...: "label|subject|report" for every message
# report of the paksift log; each packet path that the log may name comes with its
# label and the file that holds its subjects in packet order.
flagged() {
  local log=$1
  shift
  local -A label_of=()
  local -A order_of=()
  while [ $# -gt 0 ]; do
    label_of[$1]=$2
    order_of[$1]=$3
    shift 3
  done
  local line packet="" n text subject
  while IFS= read -r line; do
    if [[ $line =~ \ SIFT\ Checking\ packet\ (.*)\ from\ [0-9]+/[0-9]+(\.[0-9]+)?$ ]]; then
      packet=${BASH_REMATCH[1]}
    elif [[ $line =~ \ SIFT\ Msg\ ([0-9]+):\ \ (.*)$ ]]; then
      n=${BASH_REMATCH[1]}
      text=${BASH_REMATCH[2]}
      if [ -z "$packet" ] || [ -z "${label_of[$packet]:-}" ]; then
        fail "report for an unknown packet: $line"
      fi
      subject=$(sed -n "${n}p" "${order_of[$packet]}")
      echo "${label_of[$packet]}|$subject|$text"
    fi
  done < <(tr -d '\000' <"$log") # a date in a report carries the NUL of its field
}

# sift_scan RULE EXIT LINE...: a LogOnly scan of copies of packets A and B with one
# rule; paksift must end with EXIT, report exactly the LINES and change nothing.
sift_scan() {
  have "$PAKSIFT"
  need_network
  local rule=$1 want_exit=$2
  shift 2
  local dir
  mkdir -p "$SIFT"
  dir=$(mktemp -d "$SIFT/scan.XXXXXX")
  mkdir -p "$dir/in"
  cp "$PKT_A" "$dir/in/0000000a.pkt"
  cp "$PKT_B" "$dir/in/0000000b.pkt"
  cat >"$dir/paksift.cfg" <<EOF
; LogOnly scan of echomail exported by crashmail
LogLevel=6
LogOnly
$rule
Packets=$dir/in/*.pkt
EOF
  sift_expecting "$want_exit" "" "$dir/paksift.cfg" "$dir/log" "$dir/screen"
  flagged "$dir/log" "$dir/in/0000000a.pkt" A "$WORK/exported/A.order" \
    "$dir/in/0000000b.pkt" B "$WORK/exported/B.order" >"$dir/flagged"
  expect_lines "messages flagged by $rule" "$dir/flagged" "$@"
  { cmp -s "$PKT_A" "$dir/in/0000000a.pkt" && cmp -s "$PKT_B" "$dir/in/0000000b.pkt"; } ||
    fail "a LogOnly scan changed a packet"
  [ "$(ls "$dir/in")" = "0000000a.pkt${NL}0000000b.pkt" ] ||
    fail "a LogOnly scan left new files: $(ls "$dir/in")"
}

# post_dates: "subject|date" of every message posted in the network, the date as
# crashwrite said it wrote it.
post_dates() {
  awk '/^ Subj: / { subject = substr($0, 8) } /^ Date: / { print subject "|" substr($0, 8) }' \
    "$NET"/*/crashwrite.out
}

# A Date= rule for the day of the first message: every message written that day is
# reported with its date field as crashmail carried it.
check_sift_date() {
  have "$PAKSIFT"
  need_network
  local day want=() label subject date
  post_dates >"$SIFT.dates"
  date=$(sed -n 's/^From eleven|//p' "$SIFT.dates")
  day=${date:0:9}
  for label in A B; do
    while IFS= read -r subject; do
      date=$(grep -F "$subject|" "$SIFT.dates" | cut -d'|' -f2)
      if [ "${date:0:9}" = "$day" ]; then
        want+=("$label|$subject|has illegal date: $date")
      fi
    done <"$WORK/exported/$label.order"
  done
  sift_scan "Date=$day" 1 "${want[@]}"
}

check_sift_move() {
  have "$PAKSIFT"
  need_network
  local dir=$SIFT/move
  mkdir -p "$dir/in"
  cp "$PKT_A" "$dir/in/0000000a.pkt"
  cp "$PKT_B" "$dir/in/0000000b.pkt"
  cat >"$dir/paksift.cfg" <<EOF
; move the messages that passed 250/11 and those that came round the loop
LogLevel=6
StopMessage
MyAddress=250/11
Circular=250/12
Packets=$dir/in/*.pkt
EOF
  sift_expecting 2 "messages moved" "$dir/paksift.cfg" "$dir/log" "$dir/screen"
  flagged "$dir/log" "$dir/in/0000000a.pkt" A "$WORK/exported/A.order" \
    "$dir/in/0000000b.pkt" B "$WORK/exported/B.order" >"$dir/flagged"
  expect_lines "messages flagged" "$dir/flagged" \
    "A|From eleven|250/11 in loop" "B|Loop test|250/12 in loop"
  grep -qF "SIFT 1 bad messages moved from $dir/in/0000000a.pkt to $dir/in/0000000a.SFT" \
    "$dir/log" || fail "no log line for the move out of packet A"
  grep -qF "SIFT 1 bad messages moved from $dir/in/0000000b.pkt to $dir/in/0000000b.SFT" \
    "$dir/log" || fail "no log line for the move out of packet B"
  # In both packets the moved message is the first one, so byte for byte the .SFT
  # packet is the original's header and first message and its 2-byte terminator,
  # and the rewritten packet is the header followed by the rest of the original.
  local x orig sft len
  for x in a b; do
    orig=$PKT_A
    if [ "$x" = b ]; then orig=$PKT_B; fi
    sft=$dir/in/0000000$x.SFT
    [ -f "$sft" ] || fail "no 0000000$x.SFT"
    len=$(($(wc -c <"$sft") - 2))
    { head -c "$len" "$orig" && tail -c 2 "$orig"; } >"$dir/$x.sft.expected"
    cmp -s "$dir/$x.sft.expected" "$sft" ||
      fail "0000000$x.SFT is not the header, the first message and the terminator"
    { head -c 58 "$orig" && tail -c +$((len + 1)) "$orig"; } >"$dir/$x.pkt.expected"
    cmp -s "$dir/$x.pkt.expected" "$dir/in/0000000$x.pkt" ||
      fail "0000000$x.pkt is not the header followed by the messages after the first"
  done

  packet_order "$dir/in/0000000a.pkt" >"$dir/a.order"
  expect_lines "messages kept in packet A" "$dir/a.order" \
    "From twelve" "Loop test" "From twentyone" "From thirteen"
  packet_order "$dir/in/0000000a.SFT" >"$dir/a.sft.order"
  expect_lines "messages moved out of packet A" "$dir/a.sft.order" "From eleven"
  packet_order "$dir/in/0000000b.pkt" >"$dir/b.order"
  expect_lines "messages kept in packet B" "$dir/b.order" "After loop"
  packet_order "$dir/in/0000000b.SFT" >"$dir/b.sft.order"
  expect_lines "messages moved out of packet B" "$dir/b.sft.order" "Loop test"
}

check_sift_move_toss() {
  have "$PAKSIFT"
  local dir=$SIFT/move
  { [ -f "$dir/in/0000000a.SFT" ] && [ -f "$dir/in/0000000b.SFT" ]; } ||
    fail "the move left no packets to toss"
  fresh_base "$dir/base-a"
  toss_clean "$dir/base-a" "$dir/in/0000000a.pkt" "$dir/in/0000000a.SFT"
  area_subjects "$dir/base-a" testecho >"$dir/base-a.testecho"
  expect_lines "TESTECHO after tossing both packets of A" "$dir/base-a.testecho" \
    "From twelve" "From twentyone" "From thirteen" "From eleven"
  area_subjects "$dir/base-a" loopecho >"$dir/base-a.loopecho"
  expect_lines "LOOPECHO after tossing both packets of A" "$dir/base-a.loopecho" "Loop test"

  fresh_base "$dir/base-b"
  toss_clean "$dir/base-b" "$dir/in/0000000b.pkt" "$dir/in/0000000b.SFT"
  area_subjects "$dir/base-b" testecho >"$dir/base-b.testecho"
  expect_lines "TESTECHO after tossing both packets of B" "$dir/base-b.testecho" "After loop"
  area_subjects "$dir/base-b" loopecho >"$dir/base-b.loopecho"
  expect_lines "LOOPECHO after tossing both packets of B" "$dir/base-b.loopecho" "Loop test"
}

# ---------------------------------------------------------------------------
# paksift on ZIP bundles

BUNDLES=$WORK/bundles

# bundle_packet NAME SUBJECT...: one echomail packet from 2:250/13 for 2:250/14 with a
# message of each subject in TESTECHO, as crashmail exports what crashwrite posted at a
# hub, in $BUNDLES/NAME.pkt. crashwrite writes into one directory for all of them, which
# keeps its message ids unique.
bundle_packet() {
  local name=$1 dir=$BUNDLES/hub.$1 subject
  shift
  cm_node "$dir" 250/13 <<'EOF'
NODE 2:250/12 "" ""
NODE 2:250/14 "" ""
AREA "TESTECHO" @AKA@ MSG "@MSG@/testecho"
EXPORT %2:250/12 2:250/14
EOF
  mkdir -p "$BUNDLES/written"
  local p i=0
  for subject in "$@"; do
    printf 'This is "%s".\n' "$subject" >"$dir/text.txt"
    crashwrite DIR "$BUNDLES/written" FROMNAME "Poster at twelve" FROMADDR 2:250/12 \
      TONAME "All" TOADDR 2:250/13 SUBJECT "$subject" AREA TESTECHO \
      ORIGIN "Node twelve" TEXT "$dir/text.txt" >>"$dir/crashwrite.out"
    for p in "$BUNDLES/written"/*.pkt; do
      grep -qxF "$p" "$BUNDLES/written.list" 2>/dev/null && continue
      echo "$p" >>"$BUNDLES/written.list"
      i=$((i + 1))
      cp "$p" "$dir/in/$(printf '%08x.pkt' "$i")"
    done
  done
  cm_run "$dir" TOSS
  local flo=$dir/out/00fa000e.flo
  [ -f "$flo" ] || fail "crashmail exported no echomail for 2:250/14"
  cp "$(sed -n '1s/^[\^#~]//p' "$flo")" "$BUNDLES/$name.pkt"
}

# files_of DIR: the names in the directory on one line, each followed by a blank.
files_of() {
  ls "$1" | tr '\n' ' '
}

# Bundles of crashmail's echomail, made by zip: 00fa000d.mo0 with a packet to move a message
# out of, a clean one and one to rename; 00fa000d.tu0, clean; 00fa000d.we0 with a text file
# beside a packet to rename. paksift unpacks the first, leaves the second byte for byte and
# renames the third whole; crashmail, its unpacker set up for ZIP, then tosses exactly the
# messages that stay once, none of the bad ones (nor the others of a renamed packet), and
# leaves the .SFT and .SIFTED files alone.
check_sift_bundles() {
  have "$PAKSIFT"
  local packets=$BUNDLES/packets in=$BUNDLES/in base=$BUNDLES/base n line
  mkdir -p "$packets" "$in"
  bundle_packet 1 "Bundle good 1" "Free money for all" "Bundle good 2"
  bundle_packet 2 "Bundle good 3"
  bundle_packet 3 "Buy now, bundle" "Bundle good 4"
  bundle_packet 4 "Bundle good 5"
  bundle_packet 5 "Buy now, renamed bundle" "Bundle good 6"
  for n in 1 2 3 4 5; do cp "$BUNDLES/$n.pkt" "$packets/0000f00$n.pkt"; done
  echo "Files of the week." >"$packets/files.txt"
  (
    cd "$packets"
    zip -q -X "$in/00fa000d.mo0" 0000f001.pkt 0000f002.pkt 0000f003.pkt
    zip -q -X "$in/00fa000d.tu0" 0000f004.pkt
    zip -q -X "$in/00fa000d.we0" 0000f005.pkt files.txt
  ) || fail "zip failed"
  for n in mo0 tu0 we0; do cp "$in/00fa000d.$n" "$BUNDLES/$n.original"; done
  cat >"$BUNDLES/paksift.cfg" <<EOF
; bundles of echomail as the mailer received them
LogLevel=6
StopMessage
Subject=free money
StopPacket
Subject=buy now
Bundles=$in/*.mo?
Bundles=$in/*.tu?
Bundles=$in/*.we?
EOF
  sift_expecting 3 "packets renamed" "$BUNDLES/paksift.cfg" "$BUNDLES/log" "$BUNDLES/screen"
  for line in \
    "Unpacked $in/00fa000d.mo0:0000f001.pkt to $in/0000f001.pkt" \
    "1 bad messages moved from $in/00fa000d.mo0:0000f001.pkt to $in/0000f001.SFT" \
    "Unpacked $in/00fa000d.mo0:0000f002.pkt to $in/0000f002.pkt" \
    "Renamed $in/00fa000d.mo0:0000f003.pkt to $in/0000f003.SFT" \
    "Kept bundle $in/00fa000d.mo0 as $in/00fa000d.mo0.SIFTED" \
    "Bundle $in/00fa000d.we0 cannot be judged: its entry files.txt is no packet" \
    "Renamed $in/00fa000d.we0 to $in/00fa000d.SFT"; do
    grep -qF "SIFT $line" "$BUNDLES/log" || fail "no log line: $line"
  done
  [ "$(files_of "$in")" = "0000f001.SFT 0000f001.pkt 0000f002.pkt 0000f003.SFT 00fa000d.SFT 00fa000d.mo0.SIFTED 00fa000d.tu0 " ] ||
    fail "unexpected files after paksift: $(files_of "$in")"
  cmp -s "$in/00fa000d.tu0" "$BUNDLES/tu0.original" || fail "the clean bundle was changed"
  cmp -s "$in/00fa000d.mo0.SIFTED" "$BUNDLES/mo0.original" || fail "the kept bundle is not the original"
  cmp -s "$in/00fa000d.SFT" "$BUNDLES/we0.original" || fail "the bundle renamed whole was changed"
  cmp -s "$in/0000f002.pkt" "$BUNDLES/2.pkt" || fail "the clean packet was not unpacked byte for byte"
  cmp -s "$in/0000f003.SFT" "$BUNDLES/3.pkt" || fail "the renamed packet is not the one of the bundle"

  zip_node "$base"
  cp "$in"/* "$base/in/"
  cm_run "$base" TOSS
  if grep -q '^!' "$base/crashmail.log"; then
    grep '^!' "$base/crashmail.log"
    fail "crashmail complained while tossing"
  fi
  [ "$(files_of "$base/in")" = "0000f001.SFT 0000f003.SFT 00fa000d.SFT 00fa000d.mo0.SIFTED " ] ||
    fail "crashmail took or left other files: $(files_of "$base/in")"
  [ -z "$(msg_files "$base/msg/bad")" ] || fail "crashmail put messages into its BAD area"
  area_subjects "$base" testecho | sort >"$BUNDLES/testecho"
  # A packet renamed for its bad message takes its other messages with it, as a bare one.
  expect_lines "TESTECHO after the toss" "$BUNDLES/testecho" \
    "Bundle good 1" "Bundle good 2" "Bundle good 3" "Bundle good 5"
  packet_order "$in/0000f001.SFT" >"$BUNDLES/f001.sft.order"
  expect_lines "messages moved out of 0000f001.pkt" "$BUNDLES/f001.sft.order" "Free money for all"
  packet_order "$in/0000f003.SFT" >"$BUNDLES/f003.sft.order"
  expect_lines "messages of the renamed packet" "$BUNDLES/f003.sft.order" \
    "Buy now, bundle" "Bundle good 4"
}

# Hostile bundles (tests/support/hostile_bundles.cpp) of crashmail's echomail: each hides a
# packet with "Buy now, hostile" from one reading of ZIP archives while unzip -j (or a
# reader that follows the local headers) extracts it, or cannot be read to its end, or
# costs far more than its bytes. Each goes alone into an inbound beside 0000f009.SFT, bad
# mail set aside earlier (the target of the link entry); paksift runs on it, whatever its
# exit code, and crashmail, with unzip -j as its unpacker, tosses what is left: no bad
# message may be tossed. The same bundles tossed without paksift show what each attack
# gets past a tosser alone.
check_sift_hostile_bundles() {
  have "$PAKSIFT"
  local maker=$BUILD/tests/hostile_bundles dir=$BUNDLES/hostile zip name code
  local unfiltered=0 tried=0
  have "$maker"
  mkdir -p "$dir/made"
  bundle_packet hostile-good "Hostile good"
  bundle_packet hostile-bad "Hostile hello" "Buy now, hostile"
  "$maker" named "$dir/made" "$BUNDLES/hostile-good.pkt" "$BUNDLES/hostile-bad.pkt" \
    ../in/0000f009.SFT
  # toss_hostile NODE: a fresh node whose inbound holds what $dir/in holds, tossed with
  # unzip -j; prints the subjects of every message it filed.
  toss_hostile() {
    zip_node "$1"
    cp -a "$dir/in/." "$1/in/"
    # A bundle it cannot unpack may end crashmail with an error; one that it never read
    # fails the check.
    crashmail SETTINGS "$1/crashmail.prefs" TOSS >>"$1/crashmail.out" 2>&1 || true
    if [ ! -s "$1/crashmail.log" ] || grep -q "error in" "$1/crashmail.out"; then
      cat "$1/crashmail.out"
      fail "crashmail did not run in $1"
    fi
    area_subjects "$1" testecho
    area_subjects "$1" bad
  }
  for zip in "$dir"/made/*.zip; do
    name=$(basename "$zip" .zip)
    tried=$((tried + 1))
    rm -rf "$dir/in"
    mkdir -p "$dir/in"
    cp "$zip" "$dir/in/00fa000d.mo0"
    cp "$BUNDLES/hostile-bad.pkt" "$dir/in/0000f009.SFT"
    # (Short node paths: crashmail cuts longer ones. The subjects go through a file: grep -q
    # would end the pipe early.)
    toss_hostile "$dir/a$tried" >"$dir/a$tried.subjects"
    if grep -qF "Buy now, hostile" "$dir/a$tried.subjects"; then
      unfiltered=$((unfiltered + 1))
    fi
    printf 'LogLevel=6\nStopPacket\nSubject=buy now\nBundles=%s/*.mo?\n' "$dir/in" >"$dir/paksift.cfg"
    set +e
    "$PAKSIFT" "$dir/paksift.cfg" >"$dir/log-$name" 2>/dev/null
    code=$?
    set -e
    toss_hostile "$dir/s$tried" >"$dir/s$tried.subjects"
    if grep -qF "Buy now, hostile" "$dir/s$tried.subjects"; then
      cat "$dir/log-$name"
      fail "$name: crashmail tossed the bad message after paksift (exit $code)"
    fi
    grep -qF "cannot be judged: $(cat "$dir/made/$name.why")" "$dir/log-$name" ||
      fail "$name: no line that says why the bundle was not judged"
  done
  # The attacks work on a tosser alone, so the check above can see a bad message tossed.
  [ "$unfiltered" -gt 0 ] || fail "crashmail alone tossed no bad message from any of the bundles"
  note "hostile bundles: $tried tried; without paksift crashmail tossed the bad message" \
    "from $unfiltered of them, after paksift from none"
}

# The README's after-session script (tests/docs_test.sh holds it to the one installed), its
# paths moved into $SESSION, with the example configuration of paksift and crashmail as the
# tosser, its INBOUND the judged inbound, unzip -j its unpacker. The mailer's received/ holds
# a clean packet, one with spam, a bundle of one of each and a text file; the inbound holds
# a clean packet left from before under the name of one of the received packets. The script
# moves what it can, paksift sets the spam aside, crashmail tosses; the packet whose name
# was taken waits in received/ and is moved, sifted and tossed in the next round. Every good
# message is tossed once, no bad one, and only the text file stays in received/.
SESSION=$WORK/session
check_after_session() {
  have "$PAKSIFT"
  local spool=$SESSION/spool
  mkdir -p "$spool/received" "$SESSION/log" "$SESSION/etc" "$SESSION/bin" "$SESSION/packets"
  awk 'index($0, "<!-- example: after-session ") == 1 { found = 1; next }
       found && /^    / { started = 1; print substr($0, 5); next }
       found && started && /^$/ { print; next }
       found && started { exit }' "$ROOT/README.md" |
    sed -e "s|/var/spool/fido|$spool|g" -e "s|/var/log/fido|$SESSION/log|g" \
        -e "s|/etc/fido|$SESSION/etc|g" >"$SESSION/after-session"
  grep -q '^ *paksift ' "$SESSION/after-session" || fail "no after-session script in the README"
  sed "s|/var/spool/fido|$spool|g" "$ROOT/examples/paksift.cfg" >"$SESSION/etc/paksift.cfg"
  zip_node "$spool"
  mkdir -p "$spool/inbound"
  sed -i "s|^INBOUND .*|INBOUND \"$spool/inbound\"|" "$spool/crashmail.prefs"
  # An alert goes into a file, not to the sysop of this machine.
  printf '#!/bin/sh\n{ echo "alert $*"; cat; } >>"%s/alert"\n' "$SESSION" >"$SESSION/bin/mail"
  chmod +x "$SESSION/bin/mail"
  bundle_packet session-1 "Session good 1"
  bundle_packet session-2 "Free money, session" "Session good 2"
  bundle_packet session-3 "Session good 3"
  bundle_packet session-4 "Free money in a bundle"
  bundle_packet session-5 "Session good 4"
  bundle_packet session-6 "Session good 5"
  cp "$BUNDLES/session-1.pkt" "$spool/received/0000e001.pkt"
  cp "$BUNDLES/session-2.pkt" "$spool/received/0000e002.PKT"
  cp "$BUNDLES/session-3.pkt" "$SESSION/packets/0000e003.pkt"
  cp "$BUNDLES/session-4.pkt" "$SESSION/packets/0000e004.pkt"
  (cd "$SESSION/packets" && zip -q -X "$spool/received/00fa000e.SU1" 0000e003.pkt 0000e004.pkt) ||
    fail "zip failed"
  cp "$BUNDLES/session-5.pkt" "$spool/received/0000e005.pkt"
  cp "$BUNDLES/session-6.pkt" "$spool/inbound/0000e005.pkt"
  echo "Files of the week." >"$spool/received/files.txt"
  local rc=0
  PATH=$SESSION/bin:$BUILD/src/scanner:$PATH sh "$SESSION/after-session" \
    >"$SESSION/printed" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] || [ -s "$SESSION/printed" ] || [ -e "$SESSION/alert" ]; then
    cat "$SESSION/printed" "$SESSION/alert" 2>/dev/null || true
    tail -n 30 "$SESSION/log/paksift.log"
    fail "the after-session script ended with $rc"
  fi
  grep -q "MOVE $spool/received/0000e005.pkt waits for the next round" "$SESSION/log/paksift.log" ||
    fail "no line about the packet that waited"
  [ "$(grep -c 'Run time' "$SESSION/log/paksift.log")" -eq 2 ] || fail "paksift did not run twice"
  [ "$(files_of "$spool/received")" = "files.txt " ] ||
    fail "left in received/: $(files_of "$spool/received")"
  [ "$(files_of "$spool/inbound")" = "0000e002.SFT 0000e004.SFT 00fa000e.SU1.SIFTED " ] ||
    fail "left in the inbound: $(files_of "$spool/inbound")"
  if grep -q '^!' "$spool/crashmail.log"; then
    grep '^!' "$spool/crashmail.log"
    fail "crashmail complained while tossing"
  fi
  area_subjects "$spool" testecho | sort >"$SESSION/testecho"
  # The packet with spam is renamed whole, its good message with it.
  expect_lines "TESTECHO after the session" "$SESSION/testecho" \
    "Session good 1" "Session good 3" "Session good 4" "Session good 5"
  [ -z "$(msg_files "$spool/msg/bad")" ] || fail "crashmail put messages into its BAD area"
}

# ---------------------------------------------------------------------------
# Texts of megabytes and the packets of a point

REAL=$WORK/real

# text_file FILE LINES: a file sent as text, LINES numbered lines of 64 characters.
text_file() {
  awk -v n="$2" 'BEGIN { for (i = 1; i <= n; i++)
    printf "%06d the quick brown fox jumps over the lazy dog, file line %06d.\n", i, i }' >"$1"
}

# export_echo HUB AKA FEED TO SUBJECT:TEXTFILE...: a crashmail node HUB (address 2:AKA)
# tosses echomail in TESTECHO that crashwrite posted at its feed 2:FEED, a message of each
# subject with the text of its file, and exports it to 2:TO; gives the packet's path.
export_echo() {
  local dir=$1 aka=$2 feed=$3 to=$4 pair i=0 p
  shift 4
  cm_node "$dir" "$aka" <<EOF
NODE 2:$feed "" ""
NODE 2:$to "" ""
AREA "TESTECHO" @AKA@ MSG "@MSG@/testecho"
EXPORT %2:$feed %2:$to
EOF
  mkdir -p "$dir/written"
  for pair in "$@"; do
    crashwrite DIR "$dir/written" FROMNAME "Poster at the feed" FROMADDR "2:$feed" \
      TONAME "All" TOADDR "2:$aka" SUBJECT "${pair%%:*}" AREA TESTECHO \
      ORIGIN "The feed" TEXT "${pair#*:}" >>"$dir/crashwrite.out"
  done
  for p in "$dir/written"/*.pkt; do
    i=$((i + 1))
    cp "$p" "$dir/in/$(printf '%08x.pkt' "$i")"
  done
  cm_run "$dir" TOSS
  local flo
  flo=$(printf '%s/out/%04x%04x.flo' "$dir" "${to%/*}" "${to#*/}")
  [ -f "$flo" ] || fail "crashmail exported no echomail for 2:$to"
  sed -n '1s/^[\^#~]//p' "$flo"
}

# receiver DIR AKA FROM: a crashmail node 2:AKA that takes TESTECHO from 2:FROM.
receiver() {
  cm_node "$1" "$2" <<EOF
NODE 2:$3 "" ""
AREA "TESTECHO" @AKA@ MSG "@MSG@/testecho"
EXPORT %2:$3
EOF
}

# sift_move DIR CONFIG_LINE...: paksift moves bad messages out of the packets in DIR with
# these configuration lines, ending with 2.
sift_move() {
  local dir=$1
  shift
  printf '%s\n' "LogLevel=6" "$@" "Packets=$dir/*.pkt" >"$dir.cfg"
  sift_expecting 2 "messages moved" "$dir.cfg" "$dir.log" "$dir.screen"
}

# Four messages that crashmail forwards from 2:250/12 through 2:250/13 to 2:250/14: texts of
# 1.3 and 2.6 MB (files sent as text), then spam and a short one.
prepare_long_texts() {
  mkdir -p "$REAL"
  text_file "$REAL/one.txt" 20000
  text_file "$REAL/two.txt" 40000
  printf 'Free money for everybody.\n' >"$REAL/spam.txt"
  printf 'The last one.\n' >"$REAL/last.txt"
  [ "$(wc -c <"$REAL/one.txt")" -gt 1048576 ] || fail "the first text is not over 1 MB"
  cp "$(export_echo "$REAL/hub" 250/13 250/12 250/14 "Long file one:$REAL/one.txt" \
    "Long file two:$REAL/two.txt" "Free money, long:$REAL/spam.txt" \
    "After the long ones:$REAL/last.txt")" "$REAL/long.pkt"
  packet_order "$REAL/long.pkt" >"$REAL/long.order"
  expect_lines "messages of the packet of long texts" "$REAL/long.order" \
    "Long file one" "Long file two" "Free money, long" "After the long ones"
  [ "$(wc -c <"$REAL/long.pkt")" -gt 3900000 ] || fail "crashmail did not forward the texts whole"
}

check_long_view() {
  have "$PAKVIEW"
  [ -s "$REAL/long.pkt" ] || fail "no packet of long texts"
  "$PAKVIEW" "$REAL/long.pkt" >"$REAL/long.pakview" 2>"$REAL/long.pakview.err" ||
    fail "pakview exited with $?"
  [ "$(grep -c "^Message [0-9]* in $REAL/long.pkt\$" "$REAL/long.pakview")" -eq 4 ] ||
    fail "pakview does not list 4 messages"
  contains_block "$REAL/long.pakview" "$REAL/one.txt" || fail "the first text is not listed whole"
  contains_block "$REAL/long.pakview" "$REAL/two.txt" || fail "the second text is not listed whole"
  expect_lines "pakview's standard error" "$REAL/long.pakview.err" "PAKVIEW 1.31."
}

# The spam behind the long texts is found and moved; crashmail tosses the rest, and the .SFT
# renamed back as the moved message, with the long texts whole.
check_long_move() {
  have "$PAKSIFT"
  [ -s "$REAL/long.pkt" ] || fail "no packet of long texts"
  local dir=$REAL/move
  mkdir -p "$dir"
  cp "$REAL/long.pkt" "$dir/0000abcd.pkt"
  sift_move "$dir" StopMessage "Subject=free money" LogOnly "Text=file line 039999"
  grep -qF "SIFT Msg 2:  found FILE LINE 039999" "$dir.log" || fail "the end of text 2 was not searched"
  grep -qF "SIFT Msg 3:  found FREE MONEY" "$dir.log" || fail "the spam was not found"
  if grep -q "bytes not read" "$dir.log"; then fail "paksift did not read the packet whole"; fi
  packet_order "$dir/0000abcd.SFT" >"$dir/sft.order"
  expect_lines "the moved message" "$dir/sft.order" "Free money, long"
  receiver "$dir/base" 250/14 250/13
  toss_clean "$dir/base" "$dir/0000abcd.pkt"
  area_subjects "$dir/base" testecho >"$dir/kept"
  expect_lines "TESTECHO after tossing the kept messages" "$dir/kept" \
    "Long file one" "Long file two" "After the long ones"
  local first
  first=$(msg_files "$dir/base/msg/testecho" | head -n 1)
  [ "$(wc -c <"$first")" -gt "$(wc -c <"$REAL/one.txt")" ] || fail "the first text was not tossed whole"
  mv "$dir/0000abcd.SFT" "$dir/0000abce.pkt"
  toss_clean "$dir/base" "$dir/0000abce.pkt"
  area_subjects "$dir/base" testecho >"$dir/all"
  expect_lines "TESTECHO after tossing the .SFT renamed back" "$dir/all" \
    "Long file one" "Long file two" "After the long ones" "Free money, long"
}

# trim_and_toss NAME SOURCE SELECTION AKA FROM SUBJECT...: paktrim SELECTION of a copy of
# SOURCE, tossed by a node 2:AKA that takes TESTECHO from 2:FROM; TESTECHO then holds the
# messages of these subjects.
trim_and_toss() {
  local name=$1 source=$2 selection=$3 aka=$4 from=$5
  shift 5
  trim "$name" "$source" "$selection"
  receiver "$TRIM/$name/base" "$aka" "$from"
  toss_clean "$TRIM/$name/base" "$TRIM/$name/0000abcd.pkt"
  area_subjects "$TRIM/$name/base" testecho >"$TRIM/$name/testecho"
  expect_lines "TESTECHO after paktrim $selection" "$TRIM/$name/testecho" "$@"
}

check_long_trim() {
  have "$PAKTRIM"
  [ -s "$REAL/long.pkt" ] || fail "no packet of long texts"
  trim_and_toss long1 "$REAL/long.pkt" 1 250/14 250/13 \
    "Long file two" "Free money, long" "After the long ones"
  trim_and_toss long3 "$REAL/long.pkt" 3 250/14 250/13 \
    "Long file one" "Long file two" "After the long ones"
}

# A point, 2:250/13.7, exports echomail of its feed to its boss 2:250/13: crashmail writes
# the point into the packet header the 2+ way.
prepare_point() {
  mkdir -p "$REAL"
  local s
  for s in "Point good 1" "Free money from a point" "Point good 2"; do
    printf 'The text of "%s".\n' "$s" >"$REAL/$s.txt"
  done
  cp "$(export_echo "$REAL/point" 250/13.7 250/99 250/13 "Point good 1:$REAL/Point good 1.txt" \
    "Free money from a point:$REAL/Free money from a point.txt" \
    "Point good 2:$REAL/Point good 2.txt")" "$REAL/point.pkt"
  packet_order "$REAL/point.pkt" >"$REAL/point.order"
  expect_lines "messages of the point's packet" "$REAL/point.order" \
    "Point good 1" "Free money from a point" "Point good 2"
}

# Trusting the boss does not trust its point: the point's packet is scanned, named by its
# point, and its spam moved; crashmail at the boss tosses the rest and the .SFT renamed
# back. Trusting the point skips its packet.
check_point_move() {
  have "$PAKSIFT"
  [ -s "$REAL/point.pkt" ] || fail "no packet of the point"
  local dir=$REAL/point-move
  mkdir -p "$dir"
  cp "$REAL/point.pkt" "$dir/0000abcd.pkt"
  "$PAKVIEW" "$dir/0000abcd.pkt" 2>/dev/null | grep -qxF "Packet $dir/0000abcd.pkt from 250/13.7" ||
    fail "pakview does not name the point"
  sift_move "$dir" Ignore_Pkt_From=2:250/13 StopMessage "Subject=free money"
  grep -qF "SIFT Checking packet $dir/0000abcd.pkt from 250/13.7" "$dir.log" ||
    fail "the point's packet was not checked as the point's"
  packet_order "$dir/0000abcd.SFT" >"$dir/sft.order"
  expect_lines "the moved message" "$dir/sft.order" "Free money from a point"
  receiver "$dir/boss" 250/13 250/13.7
  toss_clean "$dir/boss" "$dir/0000abcd.pkt"
  area_subjects "$dir/boss" testecho >"$dir/kept"
  expect_lines "TESTECHO at the boss" "$dir/kept" "Point good 1" "Point good 2"
  mv "$dir/0000abcd.SFT" "$dir/0000abce.pkt"
  toss_clean "$dir/boss" "$dir/0000abce.pkt"
  area_subjects "$dir/boss" testecho >"$dir/all"
  expect_lines "TESTECHO after the .SFT renamed back" "$dir/all" \
    "Point good 1" "Point good 2" "Free money from a point"

  local trusted=$REAL/point-trusted
  mkdir -p "$trusted"
  cp "$REAL/point.pkt" "$trusted/0000abcd.pkt"
  printf '%s\n' "LogLevel=6" "Ignore_Pkt_From=2:250/13.7" "StopMessage" "Subject=free money" \
    "Packets=$trusted/*.pkt" >"$trusted.cfg"
  sift_expecting 0 "" "$trusted.cfg" "$trusted.log" "$trusted.screen"
  grep -qF "SIFT Ignored packet $trusted/0000abcd.pkt from 250/13.7" "$trusted.log" ||
    fail "the trusted point's packet was not ignored"
  cmp -s "$REAL/point.pkt" "$trusted/0000abcd.pkt" || fail "the ignored packet changed"
}

check_point_trim() {
  have "$PAKTRIM"
  [ -s "$REAL/point.pkt" ] || fail "no packet of the point"
  trim_and_toss point "$REAL/point.pkt" 2 250/13 250/13.7 "Point good 1" "Point good 2"
}

# ---------------------------------------------------------------------------
# Main

finish() {
  if [ -f "$WORK/notes" ]; then cat "$WORK/notes"; fi
  echo "crashmail: $PASSED passed, $FAILED failed, $SKIPPED skipped"
  if [ "$FAILED" -eq 0 ] && [ -z "${KEEP_WORK:-}" ]; then
    rm -rf "$WORK"
  else
    echo "work directory kept: $WORK"
  fi
  [ "$FAILED" -eq 0 ]
}

if ! command -v crashmail >/dev/null 2>&1 || ! command -v crashwrite >/dev/null 2>&1; then
  echo "FAIL: crashmail and crashwrite are not installed (run tests/interop/install-peer.sh)"
  FAILED=$((FAILED + 1))
  rm -rf "$WORK"
  echo "crashmail: $PASSED passed, $FAILED failed, $SKIPPED skipped"
  exit 1
fi

run_check "crashwrite writes netmail and echomail packets" prepare_crashwrite
for n in netmail point echomail; do
  run_check "pakview lists the $n packet crashwrite wrote" \
    check_crashwrite_pakview "$n" "$CW/$n.txt"
done
run_check "pakview lists a file set of crashwrite packets" check_pakview_fileset

run_check "crashmail network exports echomail with SEEN-BY and PATH lines" build_network
run_check "pakview lists the PATH and SEEN-BY lines of crashmail's echomail" \
  check_pakview_exported

run_check "crashmail exports and routes packets to trim" prepare_trim_packets
run_check "paktrim 2 4-5 on crashmail echomail; crashmail tosses the rest" check_trim_echo
run_check "paktrim 2 on crashmail netmail; crashmail tosses the rest" check_trim_netmail
run_check "paktrim 1 3-4 on two areas of echomail; crashmail tosses the rest" check_trim_mixed
run_check "paktrim of every message; crashmail tosses the empty packet" check_trim_all

run_check "crashmail forwards texts of 1.3 and 2.6 MB before spam" prepare_long_texts
run_check "pakview lists every message of the long texts whole" check_long_view
run_check "paktrim 1 and 3 behind texts of megabytes; crashmail tosses the rest" check_long_trim
run_check "crashmail exports a point's echomail to its boss" prepare_point
run_check "paktrim 2 on the point's packet; the boss tosses the rest" check_point_trim

SIFT_CHECKS=(
  "paksift MyAddress=250/12 flags the messages that passed 250/12"
  "paksift MyAddress=250/11 flags the message from 250/11"
  "paksift MyAddress=250/21 flags the messages that passed 250/21"
  "paksift MyAddress=250/13 flags every message 250/13 exported"
  "paksift Circular=250/12 flags only the message that went round the loop"
  "paksift Circular=250/13 flags only the message that went round the loop"
  "paksift Circular=250/21 flags nothing"
  "paksift Age=1 finds no message of crashmail's too old"
  "paksift Date= reads the date of every message of crashmail's"
  "paksift StopMessage moves the flagged messages into .SFT packets"
  "crashmail tosses both packets of each paksift move"
  "paksift unpacks zip bundles with bad mail; crashmail tosses the good messages once"
  "paksift sets hostile zip bundles aside; crashmail tosses no bad message from them"
  "the README's after-session script moves, sifts and tosses with crashmail"
  "paksift moves the spam behind texts of megabytes; crashmail tosses each message once"
  "paksift scans a point's packet as the point's; the boss tosses each message once"
)
if [ ! -x "$PAKSIFT" ]; then
  for name in "${SIFT_CHECKS[@]}"; do
    skip_check "$name" "paksift not built"
  done
else
  run_check "${SIFT_CHECKS[0]}" sift_scan "MyAddress=250/12" 1 \
    "A|From eleven|250/12 in loop" \
    "A|From twelve|250/12 in loop" \
    "A|Loop test|250/12 in loop" \
    "B|Loop test|250/12 in loop" \
    "B|After loop|250/12 in loop"
  run_check "${SIFT_CHECKS[1]}" sift_scan "MyAddress=250/11" 1 \
    "A|From eleven|250/11 in loop"
  run_check "${SIFT_CHECKS[2]}" sift_scan "MyAddress=250/21" 1 \
    "A|From twentyone|250/21 in loop" \
    "B|Loop test|250/21 in loop"
  run_check "${SIFT_CHECKS[3]}" sift_scan "MyAddress=250/13" 1 \
    "A|From eleven|looped thru 250/13" \
    "A|From twelve|looped thru 250/13" \
    "A|Loop test|looped thru 250/13" \
    "A|From twentyone|looped thru 250/13" \
    "A|From thirteen|looped thru 250/13" \
    "B|Loop test|250/13 in loop" \
    "B|After loop|looped thru 250/13"
  run_check "${SIFT_CHECKS[4]}" sift_scan "Circular=250/12" 1 \
    "B|Loop test|250/12 in loop"
  run_check "${SIFT_CHECKS[5]}" sift_scan "Circular=250/13" 1 \
    "B|Loop test|looped thru 250/13"
  run_check "${SIFT_CHECKS[6]}" sift_scan "Circular=250/21" 0
  run_check "${SIFT_CHECKS[7]}" sift_scan "Age=1" 0
  run_check "${SIFT_CHECKS[8]}" check_sift_date
  run_check "${SIFT_CHECKS[9]}" check_sift_move
  run_check "${SIFT_CHECKS[10]}" check_sift_move_toss
  run_check "${SIFT_CHECKS[11]}" check_sift_bundles
  run_check "${SIFT_CHECKS[12]}" check_sift_hostile_bundles
  run_check "${SIFT_CHECKS[13]}" check_after_session
  run_check "${SIFT_CHECKS[14]}" check_long_move
  run_check "${SIFT_CHECKS[15]}" check_point_move
fi

finish
