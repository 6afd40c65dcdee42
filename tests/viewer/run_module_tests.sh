#!/usr/bin/env bash
# Runs the tests of the viewer page's modules under node's own test runner,
# without a browser, or skips them (status 77, which CTest reports as
# skipped) with the reason when node is missing or has no test runner,
# unless VIEWER_TESTS_REQUIRED is set (as in CI), which makes that a failure:
#   run_module_tests.sh NODE PICTURE GRID_REFERENCE EXAMPLES
set -euo pipefail
node=$1
skip() {
    echo "skipped: $*; tools/install-deps test installs it" >&2
    [[ -z ${VIEWER_TESTS_REQUIRED:-} ]] || exit 1
    exit 77
}
[[ -n $node && -x $node ]] || skip "node is not installed"
"$node" -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)' ||
    skip "node $("$node" --version) has no test runner (node 18 has)"
export VIEWER_PICTURE=$2 VIEWER_REFERENCE=$3 VIEWER_EXAMPLES=$4
exec "$node" --test "$(dirname "$0")"/page/*.test.mjs
