#!/usr/bin/env bash
# Runs a libFuzzer target for FUZZ_SECONDS (default 60), seeded with the
# given files and the files of the given directories, among them every
# input that ever broke it. Fails on any finding, which is kept and named.
#
#   tests/fuzz/fuzz.sh FUZZ_TARGET SEED...
set -euo pipefail
target=$1
shift
corpus=$(mktemp -d)
findings=$(mktemp -d -t "$(basename "$target")-findings-XXXXXX")
trap 'rm -rf "$corpus"' EXIT
for seed in "$@"; do
    if [[ -d $seed ]]; then
        cp "$seed"/* "$corpus/"
    else
        cp "$seed" "$corpus/$(basename "$(dirname "$seed")")-$(basename "$seed")"
    fi
done
if ! "$target" -max_len=512 -max_total_time="${FUZZ_SECONDS:-60}" -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"; then
    echo "the fuzzer found an input that breaks $(basename "$target"); it is kept in $findings:" >&2
    ls -l "$findings" >&2
    exit 1
fi
rmdir "$findings" 2>/dev/null || true
