#!/usr/bin/env bash
# Installs the project into a scratch prefix and checks that kel-cal-voru
# lands where kel-daq-voru looks for it (its own folder, its own name with
# "-daq-" replaced by "-cal-"), with its desktop entry, and that the
# installed program finds the installed library.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cal=$(find "$work/prefix" -type f -name kel-cal-voru)
[ -n "$cal" ] || { echo "kel-cal-voru not installed"; exit 1; }
[ -x "$cal" ] || { echo "$cal is not executable"; exit 1; }
bindir=$(dirname "$cal")

daq="$bindir/kel-daq-voru"
if [ -e "$daq" ]; then
  expected="$bindir/$(basename "$daq" | sed 's/-daq-/-cal-/g')"
  [ "$expected" = "$cal" ] || { echo "DAQ would start $expected, not $cal"; exit 1; }
else
  echo "kel-daq-voru is not part of this build; checked kel-cal-voru alone"
fi

[ -f "$work/prefix/share/applications/kel-cal-voru.desktop" ] || {
  echo "desktop entry missing"; exit 1; }
[ -f "$work/prefix/share/icons/hicolor/32x32/apps/kel-cal-voru.png" ] || {
  echo "icon missing"; exit 1; }

library=$(ldd "$cal" | awk '/libtarnkel/ {print $3}')
case "$library" in
  "$work/prefix"/*) echo "kel-cal-voru in $bindir uses $library" ;;
  *) echo "installed kel-cal-voru resolves libtarnkel to '$library'"; exit 1 ;;
esac
