#!/usr/bin/env bash
# Runs the viewer's browser tests, or skips them (status 77, which CTest
# reports as skipped) with the reason when node, Chromium or puppeteer-core
# is missing, unless VIEWER_TESTS_REQUIRED is set (as in CI), which makes
# that a failure:
#   run_browser_tests.sh NODE MODULES_DIR TEST.mjs ARGS...
set -euo pipefail
node=$1 modules=$2
shift 2
skip() {
    echo "skipped: $*; tools/install-deps test installs it" >&2
    [[ -z ${VIEWER_TESTS_REQUIRED:-} ]] || exit 1
    exit 77
}
[[ -n $node && -x $node ]] || skip "node is not installed"
chromium=${CHROMIUM:-/usr/bin/chromium}
[[ -x $chromium ]] || skip "Chromium is not at $chromium"
[[ -f $modules/node_modules/puppeteer-core/package.json ]] ||
    skip "puppeteer-core is not in $modules"
export CHROMIUM=$chromium PUPPETEER_SKIP_DOWNLOAD=1
exec "$node" "$1" "$modules" "${@:2}"
