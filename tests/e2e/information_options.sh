#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --help, -h, --version and -V on a real terminal, with both ports pointing
# at TNC simulators: the text stands on the terminal's own screen after the
# exit, the line settings are as the shell left them, and neither TNC hears
# a byte. The proof of the silence is a normal start afterwards, whose break
# must be the very first byte the TNC of COM1 ever heard.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
[[ -x $program && -x $simulator ]] || e2e_skip "the program or the simulator is not built"

cd "$E2E_WORK"
"$simulator" --link link1 --log heard1.log >/dev/null &
simulator1=$!
"$simulator" --link link2 --log heard2.log >/dev/null &
simulator2=$!
trap 'kill "$simulator1" "$simulator2" 2>/dev/null || true; e2e_cleanup' EXIT
e2e_wait_for_file link1
e2e_wait_for_file link2
ports=(QUORVEN_COM1="$(cat link1)" QUORVEN_COM2="$(cat link2)")

# Each option, alone and behind the program's own arguments.
for arguments in "--help" "-h" "--version" "-V" "COM2:9600,N,8,1 D /B1 --help" "T -V"; do
  # shellcheck disable=SC2086  # the arguments are words on purpose
  e2e_start "$E2E_WORK" "${ports[@]}" -- "$program" $arguments
  e2e_expect_exit 0
  e2e_expect_terminal_restored
  case $arguments in
    *-h | *--help)
      # Longer than the pane: its end is what stays in view.
      e2e_wait_for "QUORVEN_COM1, QUORVEN_COM2"
      e2e_expect_text_at 24 1 "Exit status: 0 quit, 1 after ?, 2 a fatal error."
      ;;
    *)
      e2e_expect_text_at 1 1 "quorven "
      e2e_expect_text_at 2 1 "QUORVEN 092393a"
      ;;
  esac
  e2e_tmux kill-server
done

# Redirected, the same texts go to the file whole; the version is the one
# quorven-export names.
env "${ports[@]}" "$program" --version > version.txt || e2e_fail "--version failed when redirected"
release=$("$QUORVEN_BIN/tools/quorven-export" --version) || e2e_fail "quorven-export --version failed"
[[ $(cat version.txt) == "${release/quorven-export/quorven}"$'\n'"QUORVEN 092393a" ]] \
  || e2e_fail "--version printed: $(cat version.txt) (quorven-export: $release)"
env "${ports[@]}" "$program" --help > usage.txt || e2e_fail "--help failed when redirected"
grep -q '^Exit status: 0 quit, 1 after ?, 2 a fatal error' usage.txt \
  || e2e_fail "the usage text was cut: $(cat usage.txt)"

# Now a start that does talk to the TNC, then Q.
e2e_start "$E2E_WORK" "${ports[@]}" -- "$program" /B1 /R1
e2e_wait_for "D = Toggle Dump"
e2e_quit y
e2e_expect_exit 0
[[ $(awk 'NR == 1 { print $2 }' heard1.log) == 03 ]] \
  || e2e_fail "the TNC of COM1 heard something before the start-up: $(head -3 heard1.log)"
[[ ! -s heard2.log ]] || e2e_fail "the TNC of COM2 heard: $(head -3 heard2.log)"
echo "PASS: --help, -h, --version and -V print, exit 0 and send nothing"
