#!/usr/bin/env bash
# No data lost on any way out: with the capture on and time recording on,
# the program is ended by Q, by SIGTERM, by SIGHUP, by its terminal closed
# under it and by the fatal missing equation file. Each time the capture file must hold exactly the bytes the
# TNC sent (all of them were taken from the ring: the last frame was on the
# screen, or was the one that ended the program), "TIMEDIFF.DAT" every
# record and section header, and the terminal its settings.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT

cat > "$E2E_WORK/heard.txt" <<'FRAMES'
frame PACSAT-1>TIME-1; info "PHT: uptime is 132/07:41:22.  Time is Sat May 21 09:05:07 1994\r"
frame PACSAT-1>TLM-1; info 00 00 2A 10 00 72 01 39 02 7B 03 37
frame PACSAT-1>TIME-1; info "PHT: uptime is 132/07:41:52.  Time is Sat May 21 09:05:37 1994\r"
frame PACSAT-1>STATUS; info 00 12 00 00 00 00 00 A5 00 00 03 02 00 00 00 00 04 0B 3C 01 07 0E 00 00
raw 55 AA
frame PACSAT-1>TIME-1; info "PHT: uptime is 132/07:42:22.  Time is Sat May 21 09:06:07 1994\r"
frame DOVE-1>TIME-1; info "DOVE: uptime is 088/11:10:00.  Time is Sat May 21 09:12:33 1994\r"
frame DOVE-1>QST; info "Hello from DOVE.\r"
frame DOVE-1>TIME-1; info "DOVE: uptime is 088/11:10:30.  Time is Sat May 21 09:13:03 1994\r"
FRAMES
records=5

# The pid of the program: the pane's shell runs it as its one child.
program_pid() {
  local shell_pid
  shell_pid=$(e2e_tmux display-message -p -t quorven '#{pane_pid}')
  ps -o pid= --ppid "$shell_pid" | tr -d ' '
}

# way_out NAME: one run, ended as NAME says; leaves its files in $E2E_WORK/NAME.
way_out() {
  local way=$1 dir=$E2E_WORK/$1 last
  mkdir -p "$dir"
  cd "$dir"
  cp "$QUORVEN_SOURCE"/examples/{PACSAT,PACSAT.CFG,DOVE,DOVE.CFG} .
  cp ../heard.txt frames.txt
  if [[ $way == missing-equations ]]; then
    # WEBER has no equation file here: its first frame ends the program.
    echo 'frame WEBER-1>QST; info "WEBER calling\r"' >> frames.txt
    last="OOPS, you forgot to leave the tlm eqn files around!"
  else
    echo 'frame Q1ABC>CQ; info "LAST FRAME OF THE PASS\r"' >> frames.txt
    last="LAST FRAME OF THE PASS"
  fi
  "$maker" frames.txt frames.kiss || e2e_fail "$way: the capture maker failed"

  "$simulator" --link link --frames frames.kiss --on-signal --rate 0 >/dev/null &
  simulator_pid=$!
  for _ in $(seq 100); do [[ -f link ]] && break; sleep 0.05; done
  [[ -f link ]] || e2e_fail "$way: the simulator did not name its line"

  e2e_start "$dir" QUORVEN_COM1="$(cat link)" -- "$QUORVEN_BIN/quorven" T /B1 /R1
  e2e_wait_for "D = Toggle Dump"
  e2e_send d
  e2e_wait_for "Input raw data dump file:"
  e2e_type pass.raw
  e2e_send Enter
  e2e_wait_row 25 "> DISK"
  kill -USR1 "$simulator_pid"
  e2e_wait_for "$last"

  case $way in
    quit)
      e2e_send q
      e2e_wait_for "Do you wish to stay in kiss mode (Y/N) ?:"
      e2e_send y
      e2e_expect_exit 0 ;;
    sigterm) kill -TERM "$(program_pid)"; e2e_expect_exit $((128 + 15)) ;;
    sighup) kill -HUP "$(program_pid)"; e2e_expect_exit $((128 + 1)) ;;
    terminal-closed)
      # The pane goes away under the program: SIGHUP, and a terminal that
      # takes no more output. Nothing is left to read its status from.
      local pid deadline=$((SECONDS + E2E_TIMEOUT))
      pid=$(program_pid)
      e2e_tmux kill-pane -t quorven
      while kill -0 "$pid" 2>/dev/null; do
        ((SECONDS < deadline)) || e2e_fail "$way: the program did not end"
        sleep 0.1
      done ;;
    # A fatal stop is not reported as success.
    missing-equations) e2e_expect_exit 2 ;;
  esac
  [[ $way == terminal-closed ]] || e2e_expect_terminal_restored

  cmp pass.raw frames.kiss || e2e_fail "$way: the capture does not hold exactly the bytes sent"
  [[ -f TIMEDIFF.DAT ]] || e2e_fail "$way: no TIMEDIFF.DAT"
  local got
  got=$(grep -cE '^ [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} +[0-9]+ +[0-9]+ +-?[0-9]+'$'\r''$' \
        TIMEDIFF.DAT || true)
  [[ $got == "$records" ]] || e2e_fail "$way: TIMEDIFF.DAT holds $got records, not $records"
  local sections="PACSAT DOVE"
  [[ $way == missing-equations ]] && sections+=" WEBER"
  for name in $sections; do
    grep -q "Spacecraft Time Comparison Data for $name"$'\r''$' TIMEDIFF.DAT \
      || e2e_fail "$way: TIMEDIFF.DAT has no section for $name"
  done

  kill "$simulator_pid" 2>/dev/null || true
  wait "$simulator_pid" 2>/dev/null || true
  simulator_pid=
  e2e_tmux kill-server 2>/dev/null || true
  echo "PASS: $way"
  cd "$E2E_WORK"
}

way_out quit
way_out sigterm
way_out sighup
way_out terminal-closed
way_out missing-equations
