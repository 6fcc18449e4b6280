#!/usr/bin/env bash
# Every manual page renders without a warning from man and groff. For
# kel-sim, every option of --help is in its manual page and its completion.
set -euo pipefail
man_dir=$1
sim=$2
completion=$3
fail() { echo "FAIL: $*"; exit 1; }

pages=("$man_dir"/*.[0-9].gz)
[ ${#pages[@]} -ge 4 ] || fail "only ${#pages[@]} manual pages in $man_dir"
for page in "${pages[@]}"; do
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>"$page.warnings.txt")
  if [ -s "$page.warnings.txt" ]; then cat "$page.warnings.txt"; fail "$(basename "$page") warns"; fi
  grep -q '^NAME' <<<"$text" || fail "$(basename "$page") has no NAME section"
  echo "$(basename "$page"): $(wc -l <<<"$text") lines"
done

sim_page=$(zcat "$man_dir/kel-sim.1.gz")
for option in $("$sim" --help | grep -o -E '^  --[a-z-]+' | sort -u); do
  grep -q -- "$option" <<<"$sim_page" || fail "kel-sim.1 does not describe $option"
  grep -q -- "$option" "$completion" || fail "the kel-sim completion does not offer $option"
done
# The completion itself, as bash runs it.
offered=$(bash -c 'source "$1"; COMP_WORDS=(kel-sim --fault-o); COMP_CWORD=1; _kel_sim;
                   echo "${COMPREPLY[*]}"' _ "$completion")
[ "$offered" = "--fault-overflow" ] || fail "completing --fault-o offers '$offered'"
echo "manual pages and completion ok"
