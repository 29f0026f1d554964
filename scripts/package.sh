#!/usr/bin/env bash
# Builds the Debian package out/tovik_<version>_<arch>.deb.
#
#   bash scripts/package.sh                  # a Release tree in build-release/
#   BUILD_DIR=build bash scripts/package.sh  # package a tree already configured
#   OUT_DIR=/tmp/pkg bash scripts/package.sh # put the .deb elsewhere
#
# Only the two programs and the documentation are built, through ccache when
# it is installed, and with Debian's hardening flags (dpkg-buildflags:
# fortify, stack protector, full RELRO with immediate binding) in a tree of
# its own; the package's Depends come from the programs' shared libraries
# (dpkg-shlibdeps). When lintian is installed, the package is checked with it,
# info tags included, and an error fails the script. The path of the .deb is
# the last line printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-packages.sh

out=${OUT_DIR:-$root/out}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [[ -n ${BUILD_DIR:-} ]]; then
  build=$(cd "$BUILD_DIR" && pwd)
else
  build=$root/build-release
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
fi
cmake --build "$build" -j2 --target tovik tovik-cli tovik_docs

# CPack works in a directory of its own, so that packaging the test tree
# leaves no traces in it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log") || {
  cat "$work/cpack.log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
}
debs=("$work"/tovik_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  echo "package.sh: cpack made no tovik_*.deb" >&2
  exit 1
fi
deb=$out/$(basename "${debs[0]}")
mv "${debs[0]}" "$deb"

if command -v lintian >/dev/null 2>&1; then
  # Overrides of our own are not used: every tag shown is real, info too.
  report=$(lintian -I --tag-display-limit 0 "$deb" || true)
  [[ -n $report ]] && echo "$report" >&2
  if grep -q '^E: ' <<<"$report"; then
    echo "package.sh: lintian reports errors" >&2
    exit 1
  fi
fi
echo "$deb"
