#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package as a distribution's builder would, on the release it runs on, and
# checks it: with dpkg-buildflags' hardening flags and SOURCE_DATE_EPOCH from the changelog; the
# same package again under umask 077 and again from a copy in another folder, each bit-identical;
# the hardening in both binaries (readelf, nm); lintian --pedantic; the metainfo, the desktop
# entry and the manual page. Run by scripts/package-test.sh inside a fresh root, as root.
#
# Usage: build-package.sh SOURCE_DIR OUT_DIR   (the package is left in OUT_DIR)
set -euo pipefail
src=$1
out=$2
fail() { echo "build-package: $*" >&2; exit 1; }
trap 'echo "build-package: failed at line $LINENO" >&2' ERR
export DEBIAN_FRONTEND=noninteractive
bash "$src/scripts/deps.sh" --package >/dev/null
mkdir -p "$out"
release=$(. /etc/os-release && echo "$PRETTY_NAME")

# As dpkg-buildpackage does: the release's flags (hardening all on), the preprocessor's with the
# compiler's (CMake reads no CPPFLAGS), each taken in the source folder itself so that its path
# is mapped out of what is built; the time stamp of the last changelog entry.
build() { # SOURCE_DIR: builds SOURCE_DIR/build-package and makes the package there
  (
    cd "$1"
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l dist/changelog -S Timestamp)
    export SOURCE_DATE_EPOCH
    cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVD_WERROR=ON \
          -DBUILD_TESTING=OFF -DKVD_BENCHMARKS=OFF >build-configure.log 2>&1 ||
      { cat build-configure.log; exit 1; }
    cmake --build build-package -j"$(nproc)" >build.log 2>&1 || { tail -n 50 build.log; exit 1; }
    pack build-package
  )
}
pack() { # BUILD_DIR: (re)makes the package from a built folder
  (
    cd "$1"
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l ../dist/changelog -S Timestamp)
    export SOURCE_DATE_EPOCH
    rm -rf _CPack_Packages kvadrol_*.deb
    cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
  )
}
same() { # A B WHAT: the two packages are one, byte for byte
  cmp -s "$1" "$2" && return 0
  echo "build-package: $3: the packages differ" >&2
  diff <(dpkg-deb -c "$1" | awk '{print $1, $2, $3, $6}') <(dpkg-deb -c "$2" | awk '{print $1, $2, $3, $6}') >&2 || true
  diff <(dpkg-deb -I "$1") <(dpkg-deb -I "$2") >&2 || true
  exit 1
}

umask 022
build "$src" || fail "the build failed"
deb=$(ls "$src"/build-package/kvadrol_*.deb)
[ "$(basename "$deb")" = "kvadrol_1.2-1_amd64.deb" ] || fail "the package is named $(basename "$deb")"
cp "$deb" "$out/"
deb="$out/$(basename "$deb")"
echo "build-package: built $(basename "$deb") on $release"
dpkg-deb -f "$deb" Depends Recommends | sed 's/^/  /'

# The same package whatever the builder's umask: packed again, and built afresh in another
# folder (another name, another depth), both under umask 077.
(umask 077 && pack "$src/build-package") || fail "packing under umask 077 failed"
same "$deb" "$src"/build-package/kvadrol_*.deb "packed again under umask 077"
echo "build-package: packed again under umask 077: the same package"
other=/var/tmp/another/place/kvadrol-copy
rm -rf "$other"
mkdir -p "$other"
(cd "$src" && tar -c --exclude=./build-package --exclude='./build*.log' .) | (cd "$other" && tar -x)
(umask 077 && build "$other") || fail "the build in $other failed"
same "$deb" "$other"/build-package/kvadrol_*.deb "built in $other under umask 077"
echo "build-package: built again in $other under umask 077: the same package ($(sha256sum "$deb" | cut -c1-16))"
rm -rf "$other"

contents=$(mktemp -d)
dpkg-deb -x "$deb" "$contents"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print}' | grep . && fail "folders with other modes than 0755"

# The hardening, in both binaries: position-independent, bound at start, read-only relocations,
# the stack protector, the checked functions, and no compiler notes left.
for bin in usr/games/kvadrol usr/lib/games/kvadrol/kvadrol-media.so; do
  f="$contents/$bin"
  dyn=$(readelf -d "$f")
  grep -Eq 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' <<<"$dyn" || fail "$bin: not bound at start (BIND_NOW)"
  grep -q GNU_RELRO <<<"$(readelf -lW "$f")" || fail "$bin: no GNU_RELRO"
  grep -q 'Type:.*DYN' <<<"$(readelf -hW "$f")" || fail "$bin: not position-independent"
  syms=$(nm -D --undefined-only "$f")
  grep -q ' __stack_chk_fail' <<<"$syms" || fail "$bin: no stack protector (__stack_chk_fail)"
  ! grep -Eq '\] \.comment |\] \.note ' <<<"$(readelf -SW "$f")" || fail "$bin: a .comment or .note section is left"
  checked=$(grep -Eo '__[a-z0-9_]+_chk\b' <<<"$syms" | grep -v __stack_chk_fail | sort -u | paste -sd' ' || true)
  echo "build-package: $bin: position-independent, BIND_NOW, GNU_RELRO, __stack_chk_fail, checked functions: ${checked:-none}"
done
grep -q 'FLAGS_1.*PIE' <<<"$(readelf -d "$contents/usr/games/kvadrol")" || fail "the program is not a PIE"
# The checked functions (_FORTIFY_SOURCE) where the C library has them for a call: the program
# prints with fprintf; the media module calls none of them, and lintian would name one it
# calls unchecked (hardening-no-fortify-functions).
grep -Eq '__[a-z0-9_]+_chk\b' <<<"$(nm -D --undefined-only "$contents/usr/games/kvadrol")" ||
  fail "the program uses none of the checked functions (_FORTIFY_SOURCE)"

appstreamcli validate --no-net "$contents/usr/share/metainfo/io.github.kvadrol.Kvadrol.metainfo.xml" >/dev/null ||
  fail "the metainfo does not validate"
desktop-file-validate "$contents/usr/share/applications/io.github.kvadrol.Kvadrol.desktop" ||
  fail "the desktop entry does not validate"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$contents/usr/share/man/man6/kvadrol.6.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings" >&2; fail "the manual page renders with warnings"; }
echo "build-package: the metainfo and the desktop entry validate; man --warnings renders the manual page without a warning"
rm -rf "$contents"

# lintian with all its tags, pedantic and informative ones too. These are accepted, and why:
#   initial-upload-closes-no-bugs  the package is built upstream, not uploaded to Debian: no ITP
#                                  bug to close
accepted=(initial-upload-closes-no-bugs)
lintian --pedantic --display-info --display-experimental --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || true
sed 's/^/  lintian: /' "$out/lintian.log"
left=$(grep -E '^[EWIPX]: ' "$out/lintian.log" | grep -vwF -f <(printf '%s\n' "${accepted[@]}") || true)
[ -z "$left" ] || fail "lintian reports tags not accepted"
echo "build-package: lintian --pedantic: no tags but the accepted ones"
echo "build-package: passed on $release"
