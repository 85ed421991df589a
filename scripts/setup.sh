#!/usr/bin/env bash
# Installs the Debian packages that the named groups need and this machine lacks.
# Usage: scripts/setup.sh GROUP...
set -euo pipefail

declare -A groups=(
    [native]="g++ cmake ninja-build"
    [check]="libgtest-dev libgmock-dev"
    [bench]="libbenchmark-dev"
    [windows]="cmake ninja-build g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32"
    [wine]="wine wine64 xvfb xauth"
    [format]="clang-format"
)

fail() {
    echo "setup: $*" >&2
    exit 1
}

wanted=()
for group in "$@"; do
    [[ -v groups[$group] ]] || fail "unknown group '$group' (known: ${!groups[*]})"
    read -ra packages <<<"${groups[$group]}"
    wanted+=("${packages[@]}")
done

if ! command -v dpkg-query >/dev/null; then
    echo "setup: not a Debian system; assuming the equivalents of: ${wanted[*]}" >&2
    exit 0
fi

missing=()
for package in "${wanted[@]}"; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
        missing+=("$package")
done
((${#missing[@]})) || exit 0

as_root=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || fail "install these packages as root: ${missing[*]}"
    as_root=(sudo)
fi

echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    fail "could not install: ${missing[*]}"
