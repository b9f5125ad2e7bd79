#!/usr/bin/env bash
# Runs krigeval-memcheck (one full evaluation and one call of every exported
# procedure) under valgrind's memcheck; any error or leak fails.
#   tests/memcheck/run_memcheck.sh [build-dir]      (default: build)
set -euo pipefail
build="${1:-build}"
exe="$build/tests/memcheck/krigeval-memcheck"
[ -x "$exe" ] || { echo "run_memcheck: $exe not built" >&2; exit 2; }
exec valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --track-origins=yes --quiet "$exe"
