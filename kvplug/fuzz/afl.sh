#!/usr/bin/env bash
# Builds the entry points with AFL++'s GCC instrumentation in <build dir> and fuzzes each named one (all
# when none is named) for <seconds>, one after another, from its committed corpus. Findings
# land in <build dir>/afl/<name>/default/{crashes,hangs}; replay one under the sanitizers with
# build/asan/kvplug/fuzz/kvfuzz_replay <name> <file>.
#   kvplug/fuzz/afl.sh <build dir> <seconds> [name...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:?usage: afl.sh <build dir> <seconds> [name...]}
seconds=${2:?usage: afl.sh <build dir> <seconds> [name...]}
shift 2
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(wav aiff caf flac ogg mp3 legacy registry registry_file multisample peaks riffstore
                                  xml xml_schema ini url bind midi)

# The classic GCC mode: Debian's AFL++ 4.04c refuses the GCC 12.2 of bookworm's point release in
# its plugin mode (afl-gcc-fast), "GCC and plugin have incompatible versions". Its fork server
# then runs the replay program once per input (no persistent mode).
CC=afl-gcc CXX=afl-g++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_TESTS=OFF -DKV_BENCHMARKS=OFF -DKV_FUZZ_PROGRAMS=ON > /dev/null
ninja -C "$build" -j "${JOBS:-4}" $(printf 'kvfuzz_replay_%s ' "${names[@]}")

export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
for name in "${names[@]}"; do
  out="$build/afl/$name"
  mkdir -p "$out"
  # Resumes a run that has already begun.
  input="$here/corpus/$name"
  [ -d "$out/default/queue" ] && input=-
  afl-fuzz -V "$seconds" -m none -t 2000 -i "$input" -o "$out" -- "$build/kvplug/fuzz/kvfuzz_replay_$name" @@ > "$out/log" 2>&1 || true
  stats="$out/default/fuzzer_stats"
  if [ -f "$stats" ]; then
    echo "$name: $(grep -E '^(execs_done|corpus_count|saved_crashes|saved_hangs) ' "$stats" | tr -s ' ' | tr '\n' ' ')"
  else
    echo "$name: no run, see $out/log"
  fi
done
