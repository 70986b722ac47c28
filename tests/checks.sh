# Sourced by the system tests that make many checks and tell every one that
# fails before they end:
#   in_scratch           goes into a folder of its own, removed at the end
#   fail "WHAT FAILED"   tells a failed check, and the test goes on
#   end_checks "WHAT HELD"  ends the test: failed after any failed check,
#                        else passed, saying what held
failures=0

in_scratch() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  cd "$scratch"
}

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

end_checks() {
  if [ "$failures" -ne 0 ]; then
    echo "FAILED: $failures checks"
    exit 1
  fi
  echo "$1"
}
