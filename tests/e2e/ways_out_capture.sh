#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# No data lost on any way out: with the capture on and time recording on,
# the program is ended by Q (after Ctrl-\ and Ctrl-C, which end nothing), by
# every signal that ends a program (SIGTERM, SIGHUP, and SIGQUIT, SIGUSR1,
# SIGUSR2, SIGPIPE and SIGALRM sent by another process), by its terminal
# closed under it and by the fatal missing equation file. Each time the
# capture file must hold exactly the bytes the TNC sent (all of them were
# taken from the ring: the last frame was on the screen, or was the one that
# ended the program), "TIMEDIFF.DAT" every record and section header, and
# the terminal its settings. Only Q asks about KISS mode: answered N, the
# TNC hears the bytes that leave it; a signal leaves the TNC as it is.
#
# SIGTERM must end the program wherever its main flow waits or works, well
# within a second (the time is printed, never judged: the machine is shared):
# in the command shell of U (which must not stay behind, and which gets the
# operator's environment, TZ unset included), at the D prompt halfway
# through a name, at a status pause of F, in the middle of a long decode,
# and with a FIFO and /dev/zero as layout files and a FIFO typed at D and F.
# A FIFO as an equation file ends the program as a missing one does.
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

# A status frame to pause at, and a capture long enough that its decode
# takes a while and never pauses: a telemetry frame doubled to 16 MiB or more.
echo 'frame PACSAT-1>STATUS; info 00 12 00 00 00 00 00 A5 00 00 03 02 00 00 00 00 04 0B 3C 01 07 0E 00 00' \
  > "$E2E_WORK/status.txt"
"$maker" "$E2E_WORK/status.txt" "$E2E_WORK/status.kiss" || e2e_fail "the capture maker failed"
echo 'frame PACSAT-1>TLM-1; info 00 00 2A 10 00 72 01 39 02 7B 03 37' > "$E2E_WORK/long.txt"
"$maker" "$E2E_WORK/long.txt" "$E2E_WORK/long.kiss" || e2e_fail "the capture maker failed"
while (($(stat -c %s "$E2E_WORK/long.kiss") < 16 * 1024 * 1024)); do
  cat "$E2E_WORK/long.kiss" "$E2E_WORK/long.kiss" > "$E2E_WORK/longer.kiss"
  mv "$E2E_WORK/longer.kiss" "$E2E_WORK/long.kiss"
done

# terminate: SIGTERM to the program, which must end with 128 + 15; prints
# how long after the signal it was seen to end.
terminate() {
  local start end
  start=$(date +%s%N)
  kill -TERM "$(program_pid)"
  e2e_expect_exit $((128 + 15))
  end=$(date +%s%N)
  echo "$way: ended within $(((end - start) / 1000000)) ms of SIGTERM (seen by a 100 ms poll)"
}

# way_out NAME: one run, ended as NAME says; leaves its files in $E2E_WORK/NAME.
way_out() {
  local way=$1 dir=$E2E_WORK/$1 last
  mkdir -p "$dir"
  cd "$dir"
  cp "$QUORVEN_SOURCE"/examples/{PACSAT,PACSAT.CFG,DOVE,DOVE.CFG} .
  cp ../heard.txt frames.txt
  if [[ $way == *-equations ]]; then
    # WEBER has no equation file here (or a FIFO for one): its first frame
    # ends the program.
    [[ $way == fifo-equations ]] && mkfifo WEBER
    echo 'frame WEBER-1>QST; info "WEBER calling\r"' >> frames.txt
    last="OOPS, you forgot to leave the tlm eqn files around!"
  else
    echo 'frame Q1ABC>CQ; info "LAST FRAME OF THE PASS\r"' >> frames.txt
    last="LAST FRAME OF THE PASS"
  fi
  "$maker" frames.txt frames.kiss || e2e_fail "$way: the capture maker failed"

  "$simulator" --link link --log heard.log --frames frames.kiss --on-signal --rate 0 >/dev/null &
  simulator_pid=$!
  for _ in $(seq 100); do [[ -f link ]] && break; sleep 0.05; done
  [[ -f link ]] || e2e_fail "$way: the simulator did not name its line"

  if [[ $way == sigterm-with-fifo-files ]]; then
    rm PACSAT.CFG DOVE.CFG
    mkfifo PACSAT.CFG pipe
    ln -s /dev/zero DOVE.CFG
  fi

  e2e_start "$dir" QUORVEN_COM1="$(cat link)" SHELL=/bin/sh 'PS1=shell$ ' -- \
    env -u TZ "$QUORVEN_BIN/quorven" T /B1 /R1
  e2e_wait_for "D = Toggle Dump"
  e2e_capture_on pass.raw
  kill -USR1 "$simulator_pid"
  e2e_wait_for "$last"

  case $way in
    quit)
      # The quit key of the terminal and the interrupt key are keys, not
      # ways out: the program is still there to be asked.
      e2e_send 'C-\' C-c
      sleep 0.3
      [[ ! -f $E2E_WORK/status ]] || e2e_fail "$way: Ctrl-\\ or Ctrl-C ended the program"
      e2e_send q
      e2e_wait_for "Do you wish to stay in kiss mode (Y/N) ?:"
      e2e_send n
      e2e_expect_exit 0 ;;
    sigterm-in-shell)
      e2e_send u
      e2e_wait_for 'shell$'
      e2e_type 'echo "TZ=${TZ-unset}" > tz.txt'
      e2e_send Enter
      e2e_wait_for_file tz.txt
      local shell_pid
      shell_pid=$(ps -o pid= --ppid "$(program_pid)" | tr -d ' ')
      [[ -n $shell_pid ]] || e2e_fail "$way: no shell runs"
      terminate
      [[ $(cat tz.txt) == TZ=unset ]] || e2e_fail "$way: the shell got $(cat tz.txt), not the operator's environment"
      ! kill -0 "$shell_pid" 2>/dev/null || e2e_fail "$way: the shell was left running" ;;
    sigterm-at-prompt)
      e2e_capture_off
      e2e_send d
      e2e_wait_for "Input raw data dump file:"
      e2e_type half-typ
      terminate ;;
    sigterm-at-pause)
      e2e_capture_off
      e2e_send f
      e2e_wait_for "Input raw data file to read:"
      e2e_type ../status.kiss
      e2e_send Enter
      e2e_wait_for "Q=Quit,space to continue"
      terminate ;;
    sigterm-in-long-decode)
      e2e_capture_off
      e2e_send f
      e2e_wait_for "Input raw data file to read:"
      e2e_type ../long.kiss
      e2e_send Enter
      e2e_wait_for "Q=Quit,space to continue"  # the decode's screen, presented as it reads
      sleep 0.3
      terminate
      # The decode's speed decides this, not the program's correctness.
      if grep -qF "File end, strike a key" <(e2e_screen); then
        echo "note: $way: the decode had reached the file's end before the signal"
      fi ;;
    sigterm-with-fifo-files)
      # The layouts were refused, so the frames came; now a FIFO at both
      # prompts: refused as files that cannot be opened.
      e2e_capture_off
      e2e_send d
      e2e_wait_for "Input raw data dump file:"
      e2e_type pipe
      e2e_send Enter
      e2e_wait_for "Strike a key"
      e2e_send Space
      e2e_wait_row 25 "D = Toggle Dump"
      [[ $(e2e_row 25) != *"> DISK"* ]] || e2e_fail "$way: a FIFO became the capture"
      e2e_send f
      e2e_wait_for "Input raw data file to read:"
      e2e_type pipe
      e2e_send Enter
      e2e_wait_for "File Not found. Strike a key"
      e2e_send Space
      e2e_wait_row 25 "D = Toggle Dump"
      terminate ;;
    sig*)
      local name=${way#sig}
      kill -s "${name^^}" "$(program_pid)"
      e2e_expect_exit $((128 + $(kill -l "${name^^}"))) ;;
    terminal-closed*)
      # The pane goes away under the program: SIGHUP, and a terminal that
      # takes no more output. Nothing is left to read its status from. In
      # the shell, the hangup goes to the shell alone; the program learns
      # it from its terminal.
      local pid deadline=$((SECONDS + E2E_TIMEOUT))
      pid=$(program_pid)
      if [[ $way == *-in-shell ]]; then
        e2e_send u
        e2e_wait_for 'shell$'
      fi
      e2e_tmux kill-pane -t quorven
      while kill -0 "$pid" 2>/dev/null; do
        ((SECONDS < deadline)) || e2e_fail "$way: the program did not end"
        sleep 0.1
      done ;;
    # A fatal stop is not reported as success.
    *-equations) e2e_expect_exit 2 ;;
  esac
  [[ $way == terminal-closed* ]] || e2e_expect_terminal_restored

  local leave_kiss="c0 c0 05 00 c0 0d 0d c0 c0 c0 ff c0 " heard
  heard=$(awk '{ printf "%s ", $2 }' heard.log)
  if [[ $way == quit ]]; then
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until [[ $heard == *"$leave_kiss" ]]; do
      ((SECONDS < deadline)) || e2e_fail "$way: the TNC was not taken out of KISS mode: $heard"
      sleep 0.1
      heard=$(awk '{ printf "%s ", $2 }' heard.log)
    done
  else
    [[ $heard != *"$leave_kiss"* ]] || e2e_fail "$way: the TNC was taken out of KISS mode unasked"
  fi

  cmp pass.raw frames.kiss || e2e_fail "$way: the capture does not hold exactly the bytes sent"
  [[ -f TIMEDIFF.DAT ]] || e2e_fail "$way: no TIMEDIFF.DAT"
  local got
  got=$(grep -cE '^ [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} +[0-9]+ +[0-9]+ +-?[0-9]+'$'\r''$' \
        TIMEDIFF.DAT || true)
  [[ $got == "$records" ]] || e2e_fail "$way: TIMEDIFF.DAT holds $got records, not $records"
  local sections="PACSAT DOVE"
  [[ $way == *-equations ]] && sections+=" WEBER"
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
for signal in term hup quit usr1 usr2 pipe alrm abrt segv bus fpe ill sys trap; do way_out "sig$signal"; done
for place in in-shell at-prompt at-pause in-long-decode with-fifo-files; do way_out "sigterm-$place"; done
way_out terminal-closed
way_out terminal-closed-in-shell
way_out missing-equations
way_out fifo-equations
