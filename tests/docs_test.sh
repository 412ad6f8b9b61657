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
cat >"$stubs/paksift" <<'EOF'
#!/bin/sh
echo "PAKSIFT banner and screen lines" >&2
echo "* a line of the log"
exit "$FAKE_PAKSIFT_EXIT"
EOF
cat >"$stubs/crashmail" <<'EOF'
#!/bin/sh
echo "crashmail $*" >>"$FAKE_RECORD"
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
  mkdir -p "$scratch/spool" "$scratch/log" "$scratch/etc"
  sed -e "s|/var/spool/fido|$scratch/spool|g" -e "s|/var/log/fido|$scratch/log|g" \
      -e "s|/etc/fido|$scratch/etc|g" "$script" >"$scratch/after-session"
  : >"$scratch/record"
  FAKE_PAKSIFT_EXIT=$code FAKE_CRASHMAIL_EXIT=${crashmail_exit:-0} \
    FAKE_RECORD=$scratch/record PATH=${stub_dir:-$stubs}:$PATH \
    sh "$scratch/after-session" >"$scratch/printed" 2>&1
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
    grep -qi -- "$word" <<<"$record" || { echo "the alert does not say '$word': $record"; return 1; }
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

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
