#!/usr/bin/env bash
# Takes the README's picture of kel-cal-voru: runs kel-sim and kel-cal-voru
# on a virtual X display (Xvfb) with a small calibration file, waits until
# live frames show, captures the window with ImageMagick and writes
# docs/images/kel-cal-voru.png (or the path given). Builds what is needed
# first; leaves the user's settings alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/screenshot.sh

screenshot_enter_xvfb kel-cal-voru

# All sensors take part; a few have calibration points, whose ticks show.
{
  echo '<?xml version="1.0" ?>'
  echo '<calibration enableMode="1" unit="kPa">'
  echo '  <customSelected />'
  echo '  <columns>'
  for column in 0 1 2 3 4 5 6 7; do
    echo "    <column sensitivity=\"$((28 + column))\">"
    for row in 0 1 2 3 4 5 6 7; do
      if [ $(((column + row) % 3)) -eq 0 ]; then
        echo '      <row>'
        echo '        <point x="0.050000" y="5.000000" />'
        echo '        <point x="0.300000" y="32.000000" />'
        echo '        <point x="0.600000" y="70.000000" />'
        echo '      </row>'
      else
        echo '      <row />'
      fi
    done
    echo '    </column>'
  done
  echo '  </columns>'
  echo '</calibration>'
} >"$work/sample.kelcal3"

screenshot_start_sim
screenshot_capture "Tarn KEL CAL lite 2.0" "${1:-docs/images/kel-cal-voru.png}" \
  "$BIN/kel-cal-voru" "use=net/$address" "cfg=$work/sample.kelcal3"
