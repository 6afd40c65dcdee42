#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and as a Debian package into a
# scratch root, and runs the installed diskcompact on a sample map.
#
#   tests/package_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check_tree() {  # check_tree ROOT: both programs and both pages, and a run
    local root=$1
    for file in bin/diskcompact bin/diskcompact-picture share/man/man1/diskcompact.1 \
        share/man/man1/diskcompact-picture.1; do
        [[ -e $root/$file ]] || { echo "missing: $root/$file" >&2; return 1; }
    done
    (cd "$source/examples/small-13102" && "$root/bin/diskcompact") >"$scratch/out"
    cmp "$scratch/out" "$source/examples/small-13102/expected"
    "$root/bin/diskcompact-picture" -o "$scratch/p.png" "$scratch/out"
    [[ $(head -c 8 "$scratch/p.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]]
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_tree "$scratch/prefix"
echo "cmake --install: both programs and both man pages, and they run"

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
dpkg-deb --field "$deb" Package Version Depends Description
dpkg-deb --field "$deb" Depends | grep -q libpng
dpkg-deb --field "$deb" Depends | grep -q libfreetype6
dpkg -x "$deb" "$scratch/root"
check_tree "$scratch/root/usr"
echo "$(basename "$deb"): unpacks, and the installed programs run"
