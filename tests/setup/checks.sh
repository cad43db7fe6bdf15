# The checks the set-up's shell tests count: fail says what is wrong and
# counts it; check runs a command and fails with the description when it
# does. The test ends with finish.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() { # DESCRIPTION COMMAND...
  local what=$1
  shift
  "$@" || fail "$what"
}
finish() { # WHAT-PASSED WHERE-TO-LOOK
  if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed${2:+; $2}"
    exit 1
  fi
  echo "$1"
}
