#!/usr/bin/env bash
# Builds the Debian packages from the build tree with cpack, then checks what
# a packager would: the file list of each package (tests/package/debian/),
# the computed dependencies, no RPATH in the programs, lintian without
# errors, and that the unpacked programs run.
set -euo pipefail
build_dir=$1
expected_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build_dir" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq "$(ls "$expected_dir"/*.files | wc -l)" ] ||
  fail "built ${#debs[@]} packages: $(basename -a "${debs[@]}")"

root=$work/root
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  expected=$expected_dir/$package.files
  [ -f "$expected" ] || fail "unexpected package $package"
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./|/|' |
    sed 's|TarnKelTargets-[a-z]*\.cmake|TarnKelTargets-CONFIG.cmake|' | sort >"$work/$package.files"
  diff -u "$expected" "$work/$package.files" || fail "file list of $package"
  dpkg-deb -x "$deb" "$root"
  echo "$package: $(wc -l <"$expected") files, Depends: $(dpkg-deb -f "$deb" Depends)"
done

depends() { dpkg-deb -f "$work"/out/"$1"_*.deb Depends; }
# Our own packages by exact version; the rest as dpkg-shlibdeps computed it.
version=$(dpkg-deb -f "$work"/out/libtarnkel-1.3-1_*.deb Version)
for package in libtarnkel-1.3-dev tarnkel-tools tarnkel-apps; do
  depends $package | grep -q "libtarnkel-1.3-1 (= $version)" || fail "$package does not depend on the library package"
done
depends libtarnkel-1.3-1 | grep -q 'libusb-1.0-0 (>=' || fail "the library's libusb dependency was not computed"
depends tarnkel-apps | grep -q 'libqt5widgets5 (>=' || fail "the programs' Qt dependency was not computed"
dpkg-deb -I "$work"/out/libtarnkel-1.3-1_*.deb shlibs | grep -q '^libtarnkel-1.3 1 libtarnkel-1.3-1' ||
  fail "the library package has no shlibs entry"

for program in "$root"/usr/bin/*; do
  if readelf -d "$program" | grep -q -E 'RPATH|RUNPATH'; then fail "$program keeps an RPATH"; fi
done
LD_LIBRARY_PATH=$root/usr/lib "$root/usr/bin/kel-sim" --help >/dev/null || fail "the packaged kel-sim does not run"
LD_LIBRARY_PATH=$root/usr/lib "$root/usr/bin/kel-cli" --version >/dev/null || fail "the packaged kel-cli does not run"

status=0
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" >"$work/lintian.txt" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
[ $status -eq 0 ] || fail "lintian reports errors"
echo "Debian packages ok"
