#!/usr/bin/env bash
# The desktop entries and AppStream metainfo of the two programs validate,
# and each names an icon that is installed in the hicolor theme.
set -euo pipefail
source_dir=$1
fail() { echo "FAIL: $*"; exit 1; }
for program in kel-daq-voru kel-cal-voru; do
  folder=$source_dir/apps/${program:4:3}
  desktop=$folder/$program.desktop
  desktop-file-validate "$desktop" || fail "$desktop"
  metainfo=$(ls "$folder"/*.metainfo.xml)
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "$metainfo"
  grep -q '<launchable type="desktop-id">'"$program.desktop</launchable>" "$metainfo" ||
    fail "$metainfo does not launch $program.desktop"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  for size in 16 24 32 48 64 128 256; do
    png=$source_dir/gui/icons/apps/${size}x$size/$icon.png
    [ "$(file -b "$png" | grep -o "$size x $size")" = "$size x $size" ] || fail "$png is not $size x $size"
  done
done
echo "desktop entries and metainfo ok"
