#!/usr/bin/env bash
# Fuzzes the readers of outside input: the stored session block, unit and settings files, and
# patch cards. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  how long each target runs (default 30)
#   TARGET   session-state, unit-file or patch-card (default: all three, one after the other)
# Each target starts from its committed seeds (fuzz/corpus/TARGET) and the corpus earlier runs of
# this build folder grew (build-asan/fuzz-corpus/TARGET), with its dictionary (fuzz/TARGET.dict).
# Anything it finds (a crash, a sanitizer report, a broken round trip, a hang or a leak) is saved
# under build-asan/fuzz-findings/TARGET/ and fails the script; replay one with
#   build-asan/fuzz/orvel_fuzz_SessionState FILE
set -euo pipefail

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/common.sh"

seconds="${1:-30}"
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(session-state unit-file patch-card)

if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -lt 1 ]]; then
    echo "fuzz: SECONDS must be a whole number of seconds, not \"$seconds\"" >&2
    exit 2
fi

declare -A binaries=([session-state]=SessionState [unit-file]=UnitFile [patch-card]=PatchCard)
# Our own files are a few KiB; longer inputs only slow the search down.
declare -A longest=([session-state]=16384 [unit-file]=4096 [patch-card]=8192)

for target in "${targets[@]}"; do
    if [[ -z "${binaries[$target]:-}" ]]; then
        echo "fuzz: no target \"$target\" (there are session-state, unit-file and patch-card)" >&2
        exit 2
    fi
done

bash "$repo_root/scripts/install-deps.sh"
configure_asan_build >/dev/null
cmake --build "$asan_build_dir" --parallel "$(nproc)" --target \
    orvel_fuzz_SessionState orvel_fuzz_UnitFile orvel_fuzz_PatchCard

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
failed=0

for target in "${targets[@]}"; do
    corpus="$asan_build_dir/fuzz-corpus/$target"
    findings="$asan_build_dir/fuzz-findings/$target"
    mkdir -p "$corpus" "$findings"

    echo "fuzz: $target for $seconds s"
    # New inputs go into the first folder; the committed seeds are only read.
    if ! "$asan_build_dir/fuzz/orvel_fuzz_${binaries[$target]}" \
        -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len="${longest[$target]}" \
        -dict="$repo_root/fuzz/$target.dict" -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" "$repo_root/fuzz/corpus/$target" 2>"$findings/../$target.log"; then
        tail -n 60 "$findings/../$target.log" >&2
        echo "fuzz: $target found a fault; the input is in $findings/" >&2
        failed=1
    else
        grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$findings/../$target.log" || true
    fi
done

exit "$failed"
