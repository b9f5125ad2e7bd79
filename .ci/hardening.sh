#!/usr/bin/env bash
# Hardening checks, after the main tests: the whole test suite built with
# AddressSanitizer + UBSan, every exported procedure under valgrind's
# memcheck, and a short run of each fuzz target.  Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

. "$(dirname "$0")/need.sh"
install_missing cmake ninja-build g++ libgtest-dev libbenchmark-dev binutils clang libclang-rt-14-dev valgrind

export ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== test suite under AddressSanitizer + UBSan"
cmake -S . -B build-sanitize -G Ninja -DKRIGEVAL_SANITIZE=ON -DKRIGEVAL_BUILD_BENCH=OFF -DKRIGEVAL_BUILD_DATAGEN=OFF
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j8

echo "== valgrind memcheck of every exported procedure"
cmake -S . -B build -G Ninja
cmake --build build --target krigeval-memcheck
tests/memcheck/run_memcheck.sh build

echo "== fuzz targets"
[ -d tests/fuzz/corpus ] || tests/fuzz/make_corpus.sh
CC=clang CXX=clang++ cmake -S tests/fuzz -B build-fuzz -G Ninja
cmake --build build-fuzz
# Seconds per target (about 80 in all): the evaluation is the slowest input.
targets=(fuzz_entry:24 fuzz_models_design:16 fuzz_models_xssss:10 fuzz_models_xeeee:8
         fuzz_models_xuuuu:8 fuzz_models_xrrrr:8 fuzz_providers:6)
mkdir -p build-fuzz/artifacts
for entry in "${targets[@]}"; do
  t=${entry%%:*} secs=${entry##*:}
  work=build-fuzz/corpus/$t
  mkdir -p "$work"
  echo "-- $t for ${secs}s"
  # New inputs go to the work directory; the committed seeds stay as they are.
  build-fuzz/$t -max_total_time="$secs" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$t-" "$work" "tests/fuzz/corpus/$t"
done
echo "== hardening checks passed"
