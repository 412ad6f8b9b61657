#!/usr/bin/env bash
# The manual pages and the README say what the programs do:
#
#   tests/docs_test.sh BUILD_DIR
#
# BUILD_DIR holds the built programs (src/scanner/paksift, src/view/pakview, ...).
#  - every manual page renders without a warning, and names the version that its
#    program's --version shows;
#  - the example configuration of paksift.cfg(5), run on a copy of examples/inbound
#    as the page tells, ends with the exit code, leaves the files and writes the log
#    lines that the page shows; the packets it keeps and renames are byte for byte the
#    ones of the example inbound, and the messages it moves are the ones it names;
#  - the example of pakview(1) that lists the held-back packets lists what the page
#    shows, on the packets of that run;
#  - the after-session script that is installed (examples/after-session) is the one of
#    paksift(1) and of the README; run with stand-ins for paksift (ending with each exit
#    code), crashmail, mail and logger, it tosses (crashmail SETTINGS ... TOSS) after 0
#    to 4 only, raises an alert naming the cause otherwise (with the end of the tosser's
#    output when the toss failed; by mail, or by logger where there is no mail), and
#    prints nothing either way.
# An example is the block that follows a line "example: NAME" (a roff comment in a
# manual page, an HTML comment in the README), taken as it is written there.
# Prints PASS or FAIL for each check and a closing count; exits 1 when a check failed.
set -uo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=support/checks.sh
. "$root/tests/support/checks.sh"

Same() {  # Same EXPECTED ACTUAL: the two texts are equal, else their diff.
  diff <(printf '%s\n' "$1") <(printf '%s\n' "$2")
}

# The example NAME of a manual page, its roff escapes turned into the characters they
# stand for.
RoffExample() {
  awk -v name="$2" '
    $0 == ".\\\" example: " name || index($0, ".\\\" example: " name " (") == 1 { found = 1; next }
    found && /^\.EX/ { inside = 1; next }
    inside && /^\.EE/ { exit }
    inside { print }
  ' "$1" | sed -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\(ha/^/g' -e 's/\\-/-/g' \
               -e 's/\\&//g' -e 's/\\e/\\/g'
}

# The example NAME of the README: the indented block after its comment.
MarkdownExample() {
  awk -v name="$2" '
    index($0, "<!-- example: " name " ") == 1 { found = 1; next }
    found && !started && /^$/ { next }
    found && /^    / { started = 1; print substr($0, 5); next }
    found && started && /^$/ { print; next }
    found && started { exit }
  ' "$1" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

# --- The pages render and name the programs' versions -----------------------------------
for page in "$root"/man/*.[0-9]; do
  Check "$(basename "$page") renders without warnings" \
    bash -c 'w=$(man --warnings -l "$1" 2>&1 >/dev/null); [ -z "$w" ] || { echo "$w"; exit 1; }' \
    _ "$page"
done
for program in paksift:scanner paktrim:trim pakview:view; do
  name=${program%%:*}
  version=$("$build/src/${program#*:}/$name" --version)
  header=$(grep -m1 '^\.TH' "$root/man/$name.1" | grep -o "\"$name [0-9.]*\"" | tr -d '"')
  Check "$name.1 names the version of $name" Same "$version" "$header"
done
version=$("$build/src/scanner/paksift" --version)
header=$(grep -m1 '^\.TH' "$root/man/paksift.cfg.5" | grep -o '"paksift [0-9.]*"' | tr -d '"')
Check "paksift.cfg.5 names the version of paksift" Same "$version" "$header"

# --- paksift.cfg(5): the example configuration on the example inbound --------------------
page=$root/man/paksift.cfg.5
original=$root/examples/inbound
run=$work/run
mkdir -p "$run"
cp -r "$original" "$run/in"
# The page's own edits: Packets= and Bundles= at the copy, no LogFile= line.
config=$(RoffExample "$page" configuration)
Check "paksift.cfg.5 has an example configuration with Packets= and LogFile=" \
  bash -c 'grep -q "^Packets=" <<<"$1" && grep -q "^LogFile=" <<<"$1"' _ "$config"
sed -e "s|^Packets=.*|Packets=$run/in/*.pkt|" -e "s|^Bundles=.*|Bundles=$run/in/|" \
    -e '/^LogFile=/d' <<<"$config" >"$run/paksift.cfg"
(cd "$run" && "$build/src/scanner/paksift" paksift.cfg >paksift.log 2>screen)
code=$?
# The exit code that the page names ("The exit code is 3").
stated=$(tr '\n' ' ' <"$page" | grep -o 'The exit code is [0-9]*' | head -1 | grep -o '[0-9]*$')
Check "the example run ends with the exit code that paksift.cfg.5 states" Same "$stated" "$code"
Check "the example inbound afterwards is what paksift.cfg.5 shows" \
  Same "$(RoffExample "$page" "inbound afterwards" | tr -s ' ' '\n' | sort)" "$(ls "$run/in")"
Check "the log lines are what paksift.cfg.5 shows" \
  Same "$(RoffExample "$page" findings | sed "s|/tmp/in/|$run/in/|g")" \
       "$(tr -d '\0' <"$run/paksift.log" | grep '^[!*]' | cut -c24- | grep -v '^Run time')"
Check "the kept packet, the renamed packet and the files left alone are unchanged" bash -c '
  cmp "$1/0000a001.pkt" "$2/0000a001.pkt" && cmp "$1/0000a002.pkt" "$2/0000a002.SFT" &&
  cmp "$1/0000a004.pkt" "$2/0000a004.pkt" && cmp "$1/0000a005.pkt" "$2/0000a005.pkt"' \
  _ "$original" "$run/in"
# Messages 2 and 4 moved out, the other three kept, each whole.
Messages() {  # the header fields and text of each message of a packet, one line each
  "$build/src/view/pakview" "$1" 2>/dev/null | awk '
    /^Message [0-9]+ in / { if (m != "") print m; m = ""; next }
    /^Packet / || /^[-=]+$/ { next }
    { m = m "|" $0 }
    END { if (m != "") print m }'
}
Messages "$original/0000a003.pkt" >"$work/a003"
Check "messages 2 and 4 of 0000a003.pkt are in 0000a003.SFT" \
  Same "$(sed -n '2p;4p' "$work/a003")" "$(Messages "$run/in/0000a003.SFT")"
Check "messages 1, 3 and 5 of 0000a003.pkt stay in it" \
  Same "$(sed -n '1p;3p;5p' "$work/a003")" "$(Messages "$run/in/0000a003.pkt")"

# --- pakview(1): the held-back packets of that run ---------------------------------------
page=$root/man/pakview.1
commands=$(RoffExample "$page" "held back" | sed -e "s|^cd /var/spool/fido/in$|cd '$run/in'|" \
                                                 -e 's/ | less$//')
Check "pakview.1's example is a cd and a pipe into less" \
  bash -c '[ "$(wc -l <<<"$1")" -eq 2 ] && grep -q "^cd " <<<"$1"' _ "$commands"
listed=$(PATH=$build/src/view:$PATH sh -c "$commands")
Check "pakview.1's example lists what the page shows" \
  Same "$(RoffExample "$page" "held back, listed")" "$(sed 's/ *$//' <<<"$listed")"

# --- The after-session scripts ------------------------------------------------------------
stubs=$work/stubs
mkdir -p "$stubs"
# paksift and crashmail record what the inbound holds when they run ("sift:" and "toss:",
# each file as NAME=CONTENT); paksift makes the files of FAKE_ARRIVES arrive in received/
# during its first run, and crashmail takes every file of the inbound with FAKE_TOSS=yes.
cat >"$stubs/paksift" <<'EOF'
#!/bin/sh
echo "PAKSIFT banner and screen lines" >&2
echo "* a line of the log"
spool=$FAKE_SPOOL
echo "sift:$(cd "$spool/inbound" && for f in *; do [ -f "$f" ] && printf ' %s=%s' "$f" "$(cat "$f")"; done)" >>"$FAKE_RECORD"
if [ -n "${FAKE_ARRIVES:-}" ] && [ ! -e "$spool/.arrived" ]; then
  for name in $FAKE_ARRIVES; do echo arrived >"$spool/received/$name"; done
  : >"$spool/.arrived"
fi
exit "$FAKE_PAKSIFT_EXIT"
EOF
cat >"$stubs/crashmail" <<'EOF'
#!/bin/sh
echo "crashmail $*" >>"$FAKE_RECORD"
echo "toss:$(cd "$FAKE_SPOOL/inbound" && for f in *; do [ -f "$f" ] && printf ' %s=%s' "$f" "$(cat "$f")"; done)" >>"$FAKE_RECORD"
[ "${FAKE_TOSS:-yes}" = no ] || rm -f "$FAKE_SPOOL/inbound"/*
[ "$FAKE_CRASHMAIL_EXIT" -eq 0 ] || echo "crashmail: cannot toss 0000abcd.pkt: disk full"
exit "$FAKE_CRASHMAIL_EXIT"
EOF
# mail and logger record their arguments and what they were given to send.
cat >"$stubs/mail" <<'EOF'
#!/bin/sh
echo "alert by mail $*" >>"$FAKE_RECORD"
cat >>"$FAKE_RECORD"
EOF
cat >"$stubs/logger" <<'EOF'
#!/bin/sh
echo "alert by logger $*" >>"$FAKE_RECORD"
cat >>"$FAKE_RECORD"
EOF
chmod +x "$stubs"/*
# The same stand-ins without mail, for a system that has no mail command.
no_mail=$work/stubs-no-mail
mkdir -p "$no_mail"
cp "$stubs"/paksift "$stubs"/crashmail "$stubs"/logger "$no_mail"/

# RunAfterSession SCRIPT SCRATCH CODE: runs the after-session script SCRIPT, its paths moved
# into the directory SCRATCH (SCRATCH/spool with its received/ and inbound/, SCRATCH/log,
# SCRATCH/etc), with paksift ending with CODE; what it prints goes to SCRATCH/printed, what
# the stand-ins did to SCRATCH/record. Gives the script's exit code.
RunAfterSession() {
  local script=$1 scratch=$2 code=$3
  mkdir -p "$scratch/spool/received" "$scratch/spool/inbound" "$scratch/log" "$scratch/etc"
  sed -e "s|/var/spool/fido|$scratch/spool|g" -e "s|/var/log/fido|$scratch/log|g" \
      -e "s|/etc/fido|$scratch/etc|g" "$script" >"$scratch/after-session"
  : >"$scratch/record"
  LC_ALL=C FAKE_PAKSIFT_EXIT=$code FAKE_CRASHMAIL_EXIT=${crashmail_exit:-0} \
    FAKE_RECORD=$scratch/record FAKE_SPOOL=$scratch/spool FAKE_ARRIVES=${arrives:-} \
    FAKE_TOSS=${takes:-yes} PATH=${stub_dir:-$stubs}:$PATH \
    sh "$scratch/after-session" >"$scratch/printed" 2>&1
}

# Runs the after-session script SCRIPT (its paths moved into a scratch directory) with
# paksift ending with CODE, and checks that it printed nothing and did what EXPECTED
# says: "toss" (crashmail TOSS and exit 0), "alert" (an alert, no toss, a non-zero exit)
# or "toss+alert" (both, and a non-zero exit). The other arguments are words that the
# alert must hold.
AfterSession() {
  local script=$1 code=$2 expected=$3
  shift 3
  local scratch
  scratch=$(mktemp -d "$work/session.XXXXXX")
  RunAfterSession "$script" "$scratch" "$code"
  local exit_code=$?
  local record did=""
  record=$(cat "$scratch/record")
  if [ -s "$scratch/printed" ]; then
    echo "printed:"
    cat "$scratch/printed"
    return 1
  fi
  # crashmail is told where its configuration is: in the spool, where it can write its lock.
  grep -qx "crashmail SETTINGS $scratch/spool/crashmail.prefs TOSS" <<<"$record" && did=toss
  grep -q '^alert' <<<"$record" && did=${did:+$did+}alert
  if [ -n "${alert_by:-}" ] && ! grep -q "^alert by $alert_by " <<<"$record"; then
    echo "the alert did not go by $alert_by: $record"
    return 1
  fi
  # Only a toss that went through ends with 0.
  local zero=no wants_zero=no
  [ $exit_code -eq 0 ] && zero=yes
  [ "$expected" = toss ] && wants_zero=yes
  if [ "$did" != "$expected" ] || [ $zero != $wants_zero ]; then
    echo "expected $expected, got exit $exit_code and: $record"
    return 1
  fi
  local word
  for word in "$@"; do
    grep -v '^sift:\|^toss:' <<<"$record" | grep -qi -- "$word" ||
      { echo "the alert does not say '$word': $record"; return 1; }
  done
}

RoffExample "$root/man/paksift.1" "after session" >"$work/man-after-session"
MarkdownExample "$root/README.md" after-session >"$work/readme-after-session"
cp "$root/examples/after-session" "$work/installed-after-session"
Check "the README's after-session script is the one installed" \
  diff "$work/readme-after-session" "$work/installed-after-session"
Check "paksift.1's after-session script is the one installed" \
  diff "$work/man-after-session" "$work/installed-after-session"
for script in man-after-session readme-after-session installed-after-session; do
  Check "$script: the example is a script" grep -q '^#!/bin/sh' "$work/$script"
  for code in 0 1 2 3 4; do
    Check "$script: exit code $code: tosses, prints nothing" AfterSession "$work/$script" $code toss
  done
  while read -r code words; do
    Check "$script: exit code $code: alerts ($words), does not toss, prints nothing" \
      AfterSession "$work/$script" "$code" alert $words
  done <<'EOF'
5 inbound
6 Packets=
99 rejected
28 error.28
7 error.7
130 signal.2
143 signal.15
EOF
done
crashmail_exit=1 Check "installed-after-session: a failing crashmail TOSS is alerted with its output" \
  AfterSession "$work/installed-after-session" 0 toss+alert "crashmail TOSS failed" \
  "cannot toss 0000abcd.pkt"
alert_by=mail Check "installed-after-session: the alert goes by mail where mail is" \
  AfterSession "$work/installed-after-session" 5 alert inbound
if PATH=/usr/local/bin:/usr/bin:/bin command -v mail >/dev/null; then
  echo "SKIP installed-after-session: logger where there is no mail: this system has mail"
else
  stub_dir=$no_mail alert_by=logger Check "installed-after-session: logger where there is no mail" \
    AfterSession "$work/installed-after-session" 5 alert inbound
fi

# Receiving SCRIPT RECEIVED INBOUND ARRIVES TAKES EXPECTED LEFT OUTCOME LOGGED: runs the
# after-session script SCRIPT with paksift ending with 0 on a spool whose received/ holds the
# entries RECEIVED (NAME: a file that holds "received", NAME@: a symbolic link, NAME/: a
# directory) and whose inbound/ holds the entries INBOUND (files hold "inbound"); the files
# ARRIVES arrive in received/ while paksift runs first, and crashmail takes what the inbound
# holds when TAKES is yes. EXPECTED is what paksift and crashmail found in the inbound, the
# "sift:" and "toss:" lines joined by ";"; LEFT what stays in received/ (as RECEIVED writes
# it); OUTCOME "toss" (exit 0, no alert) or "alert"; LOGGED a text that every line the
# script writes into paksift's log holds. "-" is nothing.
Receiving() {
  local script=$1 received=$2 inbound=$3 expected=$6 left=$7 outcome=$8 logged=$9
  local arrives=${4#-} takes=$5 scratch entry
  scratch=$(mktemp -d "$work/receive.XXXXXX")
  mkdir -p "$scratch/spool/received" "$scratch/spool/inbound"
  for entry in $received; do
    case $entry in
      -) ;;
      */) mkdir "$scratch/spool/received/${entry%/}" ;;
      *@) ln -s elsewhere "$scratch/spool/received/${entry%@}" ;;
      *) echo received >"$scratch/spool/received/$entry" ;;
    esac
  done
  for entry in $inbound; do
    case $entry in
      -) ;;
      */) mkdir "$scratch/spool/inbound/${entry%/}" ;;
      *) echo inbound >"$scratch/spool/inbound/$entry" ;;
    esac
  done
  RunAfterSession "$script" "$scratch" 0
  local exit_code=$? problems=""
  [ -s "$scratch/printed" ] && problems+="printed: $(cat "$scratch/printed")"$'\n'
  local found
  found=$(grep '^sift:\|^toss:' "$scratch/record" | paste -sd ';' | sed 's/; */;/g')
  [ "$found" = "$(sed 's/ *; */;/g' <<<"$expected")" ] ||
    problems+="paksift and crashmail found: $found"$'\n'
  local stayed
  stayed=$(cd "$scratch/spool/received" && for entry in $(LC_ALL=C ls -A); do
             if [ -L "$entry" ]; then printf '%s@ ' "$entry"
             elif [ -d "$entry" ]; then printf '%s/ ' "$entry"
             else printf '%s=%s ' "$entry" "$(cat "$entry")"; fi
           done)
  [ "${stayed% }" = "${left#-}" ] || problems+="left in received/: ${stayed% }"$'\n'
  local alerted=no
  grep -q '^alert' "$scratch/record" && alerted=yes
  case $outcome in
    toss) [ $exit_code -eq 0 ] && [ $alerted = no ] ;;
    alert) [ $exit_code -ne 0 ] && [ $alerted = yes ] ;;
  esac || problems+="expected $outcome, got exit $exit_code and: $(cat "$scratch/record")"$'\n'
  local lines
  lines=$(grep ' MOVE ' "$scratch/log/paksift.log" 2>/dev/null)
  if [ "$logged" = - ]; then
    [ -z "$lines" ] || problems+="lines in the log: $lines"$'\n'
  else
    [ -n "$lines" ] && ! grep -vqF -- "$scratch/spool/$logged" <<<"$lines" ||
      problems+="the log does not say '$logged' in every line: $lines"$'\n'
  fi
  [ -z "$problems" ] || { printf '%s' "$problems"; return 1; }
}

while IFS='|' read -r what received inbound arrives takes expected left outcome logged; do
  Check "installed-after-session: $what" Receiving "$work/installed-after-session" \
    "$received" "$inbound" "$arrives" $takes "$expected" "$left" $outcome "$logged"
done <<'EOF'
moves packets and bundles of every day in any case, and nothing else|0000000a.pkt 0000000B.PKT 0000000c.mo0 0000000c.TU1 0000000c.we2 0000000c.Th3 0000000c.fr4 0000000c.SA5 0000000c.su6 notes.txt 0000000d.tic .0000000e.pkt 0000000f.pk 00000010.mo 00000011.pkt@ 00000012.pkt/|-|-|yes|sift: 0000000B.PKT=received 0000000a.pkt=received 0000000c.SA5=received 0000000c.TU1=received 0000000c.Th3=received 0000000c.fr4=received 0000000c.mo0=received 0000000c.su6=received 0000000c.we2=received;toss: 0000000B.PKT=received 0000000a.pkt=received 0000000c.SA5=received 0000000c.TU1=received 0000000c.Th3=received 0000000c.fr4=received 0000000c.mo0=received 0000000c.su6=received 0000000c.we2=received|.0000000e.pkt=received 0000000d.tic=received 0000000f.pk=received 00000010.mo=received 00000011.pkt@ 00000012.pkt/ notes.txt=received|toss|-
what arrives while paksift runs waits in received/, untossed|0000000a.pkt|-|0000000b.pkt 0000000c.mo0|yes|sift: 0000000a.pkt=received;toss: 0000000a.pkt=received|0000000b.pkt=arrived 0000000c.mo0=arrived|toss|-
a name the inbound holds waits, then moves once the toss took the other|0000000a.pkt 0000000b.su0|0000000a.pkt|-|yes|sift: 0000000a.pkt=inbound 0000000b.su0=received;toss: 0000000a.pkt=inbound 0000000b.su0=received;sift: 0000000a.pkt=received;toss: 0000000a.pkt=received|-|toss|received/0000000a.pkt waits
a directory of the name in the inbound is a name taken, never a place to move into|0000000a.pkt 0000000b.pkt|0000000a.pkt/|-|yes|sift: 0000000b.pkt=received;toss: 0000000b.pkt=received;sift:;toss:;sift:;toss:|0000000a.pkt=received|alert|received/0000000a.pkt waits
a name still taken after three tosses is alerted, both files kept|0000000a.pkt|0000000a.pkt|-|no|sift: 0000000a.pkt=inbound;toss: 0000000a.pkt=inbound;sift: 0000000a.pkt=inbound;toss: 0000000a.pkt=inbound;sift: 0000000a.pkt=inbound;toss: 0000000a.pkt=inbound|0000000a.pkt=received|alert|received/0000000a.pkt waits
EOF

# A name that a stranger chose, waiting for a taken name, is one line of paksift's log with
# its control characters as "?": it cannot forge a line of its own.
NameOnOneLine() {
  local scratch name
  scratch=$(mktemp -d "$work/name.XXXXXX")
  mkdir -p "$scratch/spool/received" "$scratch/spool/inbound"
  name=$'0000000a\n! 25 Dec 18:30:00 SIFT Renamed x.pkt to x.SFT\r.pkt'
  echo received >"$scratch/spool/received/$name"
  echo inbound >"$scratch/spool/inbound/$name"
  takes=no RunAfterSession "$1" "$scratch" 0
  grep -qF "received/0000000a?! 25 Dec 18:30:00 SIFT Renamed x.pkt to x.SFT?.pkt waits" \
    "$scratch/log/paksift.log" && ! grep -q '^! 25 Dec' "$scratch/log/paksift.log" ||
    { cat "$scratch/log/paksift.log"; return 1; }
}
Check "installed-after-session: a name with control characters is one line of the log" \
  NameOnOneLine "$work/installed-after-session"

# Spools that the script will not work on: it tosses nothing and says why.
NoMove() {  # NoMove SCRIPT SETUP WORD: SETUP (a command run in the spool) breaks it.
  local scratch
  scratch=$(mktemp -d "$work/no-move.XXXXXX")
  mkdir -p "$scratch/spool"
  (cd "$scratch/spool" && eval "$2")
  RunAfterSession "$1" "$scratch" 0
  local exit_code=$?
  [ $exit_code -ne 0 ] && ! grep -q '^crashmail\|^sift:' "$scratch/record" &&
    grep -q "^alert" "$scratch/record" && grep -qi -- "$3" "$scratch/record" ||
    { echo "exit $exit_code: $(cat "$scratch/record")"; return 1; }
}
# RunAfterSession makes received/ and inbound/ where there are none: these stand in their way.
Check "installed-after-session: no received/ directory: alerts" \
  NoMove "$work/installed-after-session" ': >received' "no .*received"
other_fs=""
for candidate in /dev/shm /run/user/"$(id -u)"; do
  if [ -d "$candidate" ] && [ -w "$candidate" ] &&
     [ "$(stat -c %d "$candidate")" != "$(stat -c %d "$work")" ]; then
    other_fs=$candidate
    break
  fi
done
if [ -n "$other_fs" ]; then
  elsewhere=$(mktemp -d "$other_fs/received.XXXXXX")
  Check "installed-after-session: received/ on another file system than inbound/: alerts" \
    NoMove "$work/installed-after-session" "ln -s '$elsewhere' received" "different file systems"
  rm -rf "$elsewhere"
else
  echo "SKIP installed-after-session: received/ on another file system: none writable here"
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
