#!/usr/bin/env bash
# Runs the libFuzzer target for FUZZ_SECONDS (default 60), seeded with the
# sample maps and every input that ever broke a rule of the trace. Fails on
# any finding, which is kept and named.
#
#   tests/fuzz.sh FUZZ_TARGET
set -euo pipefail
target=$1
source=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(mktemp -d)
findings=$(mktemp -d -t diskcompact-findings-XXXXXX)
trap 'rm -rf "$corpus"' EXIT
for example in "$source"/examples/*/test; do
    cp "$example" "$corpus/$(basename "$(dirname "$example")")"
done
cp "$source"/tests/fuzz_regressions/* "$corpus/"
if ! "$target" -max_len=512 -max_total_time="${FUZZ_SECONDS:-60}" -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"; then
    echo "the fuzzer found an input that breaks the trace; it is kept in $findings:" >&2
    ls -l "$findings" >&2
    exit 1
fi
rmdir "$findings" 2>/dev/null || true
