#!/usr/bin/env bash
# Every manual page renders without a warning from man and groff. Every
# option that kel-sim and kel-cli (each command) list in --help is in their
# manual page and offered by their bash completion, and the completions work.
set -euo pipefail
man_dir=$1
bin_dir=$2
completion_dir=$3
fail() { echo "FAIL: $*"; exit 1; }

pages=("$man_dir"/*.[0-9].gz)
[ ${#pages[@]} -ge 5 ] || fail "only ${#pages[@]} manual pages in $man_dir"
for page in "${pages[@]}"; do
  warnings=$(mktemp)
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>"$warnings")
  if [ -s "$warnings" ]; then cat "$warnings"; rm -f "$warnings"; fail "$(basename "$page") warns"; fi
  rm -f "$warnings"
  grep -q '^NAME' <<<"$text" || fail "$(basename "$page") has no NAME section"
  echo "$(basename "$page"): $(wc -l <<<"$text") lines"
done

# covered <program> <help text>: each long option of the help is documented and completed.
covered() {
  local program=$1 help=$2 page option
  page=$(zcat "$man_dir/$program.1.gz")
  for option in $(grep -o -E '^ +(-[a-z],)?--[a-z-]+' <<<"$help" | sed 's/.*--/--/' | sort -u); do
    grep -q -- "$option" <<<"$page" || fail "$program.1 does not describe $option"
    grep -q -- "$option" "$completion_dir/$program" ||
      fail "the $program completion does not offer $option"
  done
}
covered kel-sim "$("$bin_dir/kel-sim" --help)"
for command in "" list info stream io diagnose; do
  covered kel-cli "$("$bin_dir/kel-cli" $command --help)"
done

# The completions themselves, as bash runs them.
complete_line() {
  local program=$1; shift
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
           "_${COMP_WORDS[0]//-/_}"; echo "${COMPREPLY[*]}"' _ "$completion_dir/$program" "$@"
}
[ "$(complete_line kel-sim kel-sim --fault-o)" = "--fault-overflow" ] || fail "kel-sim --fault-o"
[ "$(complete_line kel-cli kel-cli st)" = "stream" ] || fail "kel-cli st"
[ "$(complete_line kel-cli kel-cli stream usb/- --form)" = "--format" ] || fail "kel-cli stream --form"
[ "$(complete_line kel-cli kel-cli stream --format h)" = "hdf5" ] || fail "kel-cli --format h"
[ "$(complete_line kel-cli kel-cli io usb/- --trigger-c)" = "--trigger-config" ] ||
  fail "kel-cli io --trigger-c"
echo "manual pages and completions ok"
