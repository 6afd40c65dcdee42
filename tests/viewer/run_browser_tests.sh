#!/usr/bin/env bash
# Runs the viewer's browser tests in one engine (chromium: Debian's
# Chromium; firefox: Debian's Firefox ESR), or skips them (status 77, which
# CTest reports as skipped) with the reason when node, that browser or
# puppeteer-core is missing, unless VIEWER_TESTS_REQUIRED is set (as in
# CI), which makes that a failure:
#   run_browser_tests.sh ENGINE NODE MODULES_DIR TEST.mjs ARGS...
# CHROMIUM and FIREFOX name another binary of the browser.
set -euo pipefail
engine=$1 node=$2 modules=$3
shift 3
skip() {
    echo "skipped: $*; tools/install-deps test installs it" >&2
    [[ -z ${VIEWER_TESTS_REQUIRED:-} ]] || exit 1
    exit 77
}
case $engine in
chromium) browser=${CHROMIUM:-/usr/bin/chromium} package=chromium ;;
firefox) browser=${FIREFOX:-/usr/bin/firefox-esr} package=firefox-esr ;;
*)
    echo "run_browser_tests.sh: engine '$engine': neither chromium nor firefox" >&2
    exit 2
    ;;
esac
[[ -n $node && -x $node ]] || skip "node is not installed"
[[ -x $browser ]] || skip "$engine (Debian's $package) is not at $browser"
[[ -f $modules/node_modules/puppeteer-core/package.json ]] ||
    skip "puppeteer-core is not in $modules"
export VIEWER_BROWSER=$engine PUPPETEER_SKIP_DOWNLOAD=1
if [[ $engine == chromium ]]; then export CHROMIUM=$browser; else export FIREFOX=$browser; fi
exec "$node" "$1" "$modules" "${@:2}"
