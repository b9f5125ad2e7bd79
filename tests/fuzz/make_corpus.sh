#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target to tests/fuzz/corpus/<target>/:
# the edge values as single doubles (a target repeats a short input over its
# whole vector) and a few full-length vectors mixing them.  Deterministic;
# rerunning rewrites the same files.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/corpus}"

# Bits of one double, big-endian hex, written as its 8 little-endian bytes.
emit() {
  local h=$1 i
  for ((i = 14; i >= 0; i -= 2)); do printf "\\x${h:i:2}"; done
}
repeat() {  # repeat N HEX
  local i
  for ((i = 0; i < $1; ++i)); do emit "$2"; done
}

declare -A value=(
  [zero]=0000000000000000 [one]=3ff0000000000000 [half]=3fe0000000000000
  [nan]=7ff8000000000000 [negnan]=fff8000000000000 [snan]=7ff0000000000001
  [pinf]=7ff0000000000000 [ninf]=fff0000000000000 [negzero]=8000000000000000
  [denorm_min]=0000000000000001 [denorm_max]=000fffffffffffff
  [big]=7fe1ccf385ebc8a0 [negbig]=ffe1ccf385ebc8a0
  [two]=4000000000000000 [negone]=bff0000000000000
  [million]=412e848000000000 [negmillion]=c12e848000000000
)

declare -A length=(
  [fuzz_entry]=124 [fuzz_providers]=124 [fuzz_models_xuuuu]=91 [fuzz_models_xeeee]=96
  [fuzz_models_xssss]=84 [fuzz_models_design]=124 [fuzz_models_xrrrr]=44
)

for target in "${!length[@]}"; do
  n=${length[$target]}
  d="$out/$target"
  mkdir -p "$d"
  for name in "${!value[@]}"; do emit "${value[$name]}" >"$d/$name"; done
  # One odd value at the end of a centred vector: the last element is read.
  for name in nan pinf big; do
    { repeat $((n - 1)) "${value[half]}"; emit "${value[$name]}"; } >"$d/half_then_$name"
  done
  # One odd value first, then the centre.
  { emit "${value[nan]}"; repeat $((n - 1)) "${value[half]}"; } >"$d/nan_then_half"
  # Alternating bounds, and values far outside [0, 1] of both signs.
  { for ((i = 0; i < n; i += 2)); do emit "${value[zero]}"; emit "${value[one]}"; done; } >"$d/zero_one"
  { for ((i = 0; i < n; i += 2)); do emit "${value[million]}"; emit "${value[negmillion]}"; done; } >"$d/far_outside"
  { for ((i = 0; i < n; i += 2)); do emit "${value[negone]}"; emit "${value[two]}"; done; } >"$d/just_outside"
done
