# Sourced by the shell checks: `fail` says what did not hold and notes it in
# `failed` (1 once anything failed).
failed=0
fail() {
  echo "$1"
  failed=1
}
