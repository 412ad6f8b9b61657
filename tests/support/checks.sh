# The checks of the shell tests (tests/docs_test.sh, tests/hub_test.sh), sourced by them:
# Check runs one check and prints PASS or FAIL, counting them in passed and failed; its
# output is kept in $work/check.out and shown, indented, when it failed.
passed=0
failed=0

Check() {  # Check NAME COMMAND...: one check, passed when the command succeeds.
  local name=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    sed 's/^/     /' "$work/check.out"
    failed=$((failed + 1))
  fi
}
