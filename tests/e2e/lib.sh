# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end helpers: the program runs in a terminal of its own, a private
# tmux server with one 80x25 pane, and the test reads the screen and types
# keys as an operator would. Source this file from a test script.
#
# Rows and columns here are 1-based, as the operator counts them. The pane
# starts at E2E_COLUMNS x E2E_ROWS (80x25 unless set). Every
# helper that waits gives up after E2E_TIMEOUT seconds (default 20) and
# fails the test with the screen dumped; waits poll, they never sleep long.
# Exit status 77 tells ctest the test was skipped.
#
# Run directly (bash lib.sh), the file tests its own helpers on a shell
# command, so a broken harness is told apart from a broken program.

set -euo pipefail

E2E_TIMEOUT=${E2E_TIMEOUT:-20}
QUORVEN_SOURCE=${QUORVEN_SOURCE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
QUORVEN_BIN=${QUORVEN_BIN:-$QUORVEN_SOURCE/build/dev}
# The tests' TCP peers, written beside them, import what they share from here.
export PYTHONPATH=$QUORVEN_SOURCE/tests/e2e${PYTHONPATH:+:$PYTHONPATH}

# A free loopback port below 49152: direwolf takes none of the dynamic range.
e2e_free_port() {
  python3 -c '
import random, socket
while True:
    port = random.randrange(20000, 49152)
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    print(port)
    break'
}

e2e_skip() {
  echo "SKIP: $*"
  exit 77
}

e2e_fail() {
  echo "FAIL: $*" >&2
  if [[ -n ${E2E_SOCKET:-} ]] && e2e_tmux has-session -t quorven 2>/dev/null; then
    e2e_dump >&2
  fi
  exit 1
}

command -v tmux >/dev/null 2>&1 || e2e_skip "tmux is not installed"

E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorven-e2e.XXXXXX")
E2E_SOCKET="quorven-e2e-$$-$RANDOM"

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

e2e_tmux() {
  tmux -u -L "$E2E_SOCKET" "$@"
}

# The terminal type of the pane: one with 16 colours where it is installed,
# so bright foregrounds are real colours; E2E_TERM chooses another.
e2e_terminal_type() {
  if [[ -n ${E2E_TERM:-} ]]; then
    echo "$E2E_TERM"
  elif infocmp tmux-256color >/dev/null 2>&1; then
    echo tmux-256color
  else
    echo screen
  fi
}

# e2e_start DIR [NAME=VALUE...] -- COMMAND [ARG...]
# Runs COMMAND in DIR with the extra environment in a fresh 80x25 pane.
# When it ends, its exit status is kept for e2e_wait_exit and the pane
# stays open, so what the program left on the terminal can be read.
e2e_start() {
  local dir=$1
  shift
  local -a environment=()
  while [[ $# -gt 0 && $1 != -- ]]; do
    environment+=("$1")
    shift
  done
  [[ ${1:-} == -- ]] || e2e_fail "e2e_start: no -- before the command"
  shift
  [[ $# -gt 0 ]] || e2e_fail "e2e_start: no command"

  {
    echo '#!/usr/bin/env bash'
    printf 'cd %q || exit 1\n' "$dir"
    printf 'stty -g > %q\n' "$E2E_WORK/stty.before"
    # A subshell in the foreground that leaves its process id for
    # e2e_signal and becomes the command.
    printf '(echo "$BASHPID" > %q; exec env LANG=C.UTF-8' "$E2E_WORK/pid"
    [[ ${#environment[@]} -eq 0 ]] || printf ' %q' "${environment[@]}"
    printf ' %q' "$@"
    printf ')\n'
    printf 'status=$?\n'
    printf 'stty -g > %q\n' "$E2E_WORK/stty.after"
    printf 'echo "$status" > %q && mv %q %q\n' \
      "$E2E_WORK/status.part" "$E2E_WORK/status.part" "$E2E_WORK/status"
    printf 'exec sleep 100000\n'
  } > "$E2E_WORK/run.sh"
  chmod +x "$E2E_WORK/run.sh"

  cat > "$E2E_WORK/tmux.conf" <<EOF
set -g status off
set -g default-terminal $(e2e_terminal_type)
set -g history-limit 1000
EOF
  rm -f "$E2E_WORK/status" "$E2E_WORK/pid"
  e2e_tmux -f "$E2E_WORK/tmux.conf" new-session -d -s quorven -x "${E2E_COLUMNS:-80}" -y "${E2E_ROWS:-25}" \
    "$E2E_WORK/run.sh" \
    || e2e_fail "tmux could not start a session"
}

# The screen as plain text, 25 lines.
e2e_screen() {
  e2e_tmux capture-pane -p -t quorven
}

# The screen with its colours and attributes as SGR escapes, trailing blanks
# kept (they may be coloured).
e2e_screen_colour() {
  e2e_tmux capture-pane -p -e -N -t quorven
}

# Row N of the screen as plain text.
e2e_row() {
  e2e_screen | sed -n "${1}p"
}

e2e_dump() {
  echo "---- screen (80x25) ----"
  e2e_screen | awk '{ printf "%2d|%s\n", NR, $0 }'
  echo "------------------------"
}

# e2e_wait_for TEXT: until TEXT is somewhere on the screen.
e2e_wait_for() {
  local text=$1 deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen | grep -qF -- "$text"; do
    ((SECONDS < deadline)) || e2e_fail "\"$text\" did not appear"
    sleep 0.1
  done
}

# e2e_wait_row N TEXT: until row N holds TEXT.
e2e_wait_row() {
  local row=$1 text=$2 deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ $(e2e_row "$row") == *"$text"* ]]; do
    ((SECONDS < deadline)) || e2e_fail "row $row did not show \"$text\""
    sleep 0.1
  done
}

# e2e_expect_row N TEXT: row N holds TEXT now.
e2e_expect_row() {
  [[ $(e2e_row "$1") == *"$2"* ]] || e2e_fail "row $1 does not show \"$2\""
}

# e2e_expect_text_at ROW COLUMN TEXT: TEXT stands exactly at that place.
e2e_expect_text_at() {
  local LC_ALL=C.UTF-8 line blanks
  printf -v blanks '%80s' ''
  line="$(e2e_row "$1")$blanks"  # tmux leaves trailing blanks out
  [[ ${line:$(($2 - 1)):${#3}} == "$3" ]] \
    || e2e_fail "row $1, column $2 does not read \"$3\""
}

# e2e_send KEY...: tmux key names (Enter, Escape, BSpace) or plain characters.
e2e_send() {
  e2e_tmux send-keys -t quorven "$@"
}

# e2e_type TEXT: the characters of TEXT, none taken as a key name.
e2e_type() {
  e2e_tmux send-keys -t quorven -l -- "$1"
}

# e2e_signal SIGNAL: sends SIGNAL (TERM, HUP...) to the command.
e2e_signal() {
  [[ -s $E2E_WORK/pid ]] || e2e_fail "the command's process id is unknown"
  kill -s "$1" "$(cat "$E2E_WORK/pid")" || e2e_fail "no process to send SIG$1 to"
}

# e2e_resize COLUMNS ROWS: the pane takes that size, as when the operator
# resizes the terminal window.
e2e_resize() {
  e2e_tmux resize-window -t quorven -x "$1" -y "$2" || e2e_fail "tmux could not resize"
}

# e2e_server_pid: the process id of the private tmux server, the terminal
# emulator of the pane (SIGSTOP makes a terminal that reads nothing).
e2e_server_pid() {
  e2e_tmux display-message -p -t quorven '#{pid}'
}

# e2e_pane_tty: the device of the pane, the program's terminal.
e2e_pane_tty() {
  e2e_tmux display-message -p -t quorven '#{pane_tty}'
}

# e2e_wait_exit: until the command has ended; its exit status is then in
# E2E_EXIT_STATUS.
e2e_wait_exit() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ -f $E2E_WORK/status ]]; do
    ((SECONDS < deadline)) || e2e_fail "the program did not end"
    sleep 0.1
  done
  E2E_EXIT_STATUS=$(cat "$E2E_WORK/status")
}

# e2e_expect_exit STATUS: the command ends with that exit status.
e2e_expect_exit() {
  e2e_wait_exit
  [[ $E2E_EXIT_STATUS == "$1" ]] || e2e_fail "exit status $E2E_EXIT_STATUS, not $1"
}

# e2e_decode_to_end FILE: key F with FILE at the prompt, a space at every
# status pause, until the end of the file is shown (not yet acknowledged).
e2e_decode_to_end() {
  e2e_send F
  e2e_wait_for "Input raw data file to read:"
  e2e_type "$1"
  e2e_send Enter
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen | grep -q "File end, strike a key"; do
    ((SECONDS < deadline)) || e2e_fail "$1 was not decoded to its end"
    if e2e_screen | grep -q "Q=Quit,space to continue"; then e2e_send Space; fi
    sleep 0.05
  done
}

# e2e_capture_on NAME: key D, NAME at the prompt, then until row 25 shows
# the running capture.
e2e_capture_on() {
  e2e_send d
  e2e_wait_for "Input raw data dump file:"
  e2e_type "$1"
  e2e_send Enter
  e2e_wait_row 25 "> DISK"
}

# e2e_capture_off: key D while the capture runs, then until the marker has
# gone from row 25.
e2e_capture_off() {
  e2e_send d
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while [[ $(e2e_row 25) == *"> DISK"* ]]; do
    ((SECONDS < deadline)) || e2e_fail "the capture did not stop"
    sleep 0.1
  done
}

# e2e_wait_for_file FILE: until FILE exists (the simulator names its line or
# port in one).
e2e_wait_for_file() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ -f $1 ]]; do
    ((SECONDS < deadline)) || e2e_fail "$1 did not appear"
    sleep 0.05
  done
}

# e2e_quit ANSWER: key Q and ANSWER (y keeps the TNC in KISS mode) at the
# prompt; then waits until the program has ended.
e2e_quit() {
  e2e_send q
  e2e_wait_for "Do you wish to stay in kiss mode (Y/N) ?:"
  e2e_send "$1"
  e2e_wait_exit
}

# After e2e_wait_exit: the line settings are the ones the shell handed over,
# the normal screen is back and the cursor is shown.
e2e_expect_terminal_restored() {
  cmp -s "$E2E_WORK/stty.before" "$E2E_WORK/stty.after" \
    || e2e_fail "the line settings were not restored: $(cat "$E2E_WORK/stty.after")"
  [[ $(e2e_tmux display-message -p -t quorven '#{alternate_on}') == 0 ]] \
    || e2e_fail "the terminal was left on its alternate screen"
  [[ $(e2e_tmux display-message -p -t quorven '#{cursor_flag}') == 1 ]] \
    || e2e_fail "the cursor was left hidden"
}

# e2e_cell_style ROW COLUMN: prints "fg=F bg=B blink=0|1" for that cell,
# read from the colour escapes; F and B are the PC's colour numbers as the
# terminal's ANSI colours (0 black, 4 blue, 11 yellow...), "d" for the
# terminal's own default. A bold dark foreground counts as its bright
# colour, as the eight-colour palette shows bright ones. tmux writes each
# escape only where the style changes, from one line into the next, so the
# rows above the cell are read too.
e2e_cell_style() {
  local row=$1 column=$2
  local LC_ALL=C.UTF-8
  local fg=d bg=d bold=0 blink=0 line rest params code number=0 cell i n k
  local -a codes
  while IFS= read -r line; do
    number=$((number + 1))
    cell=0 i=0 n=${#line}
    while ((i < n)); do
      if [[ ${line:i:2} == $'\e[' ]]; then
        rest=${line:i+2}
        params=${rest%%m*}
        i=$((i + 2 + ${#params} + 1))
        IFS=';:' read -r -a codes <<< "${params:-0}"
        k=0
        while ((k < ${#codes[@]})); do
          code=${codes[k]:-0}
          case $code in
            0) fg=d bg=d bold=0 blink=0 ;;
            1) bold=1 ;;
            22) bold=0 ;;
            5) blink=1 ;;
            25) blink=0 ;;
            3[0-7]) fg=$((code - 30)) ;;
            9[0-7]) fg=$((code - 90 + 8)) ;;
            39) fg=d ;;
            4[0-7]) bg=$((code - 40)) ;;
            10[0-7]) bg=$((code - 100 + 8)) ;;
            49) bg=d ;;
            38) fg=${codes[k + 2]:-d} k=$((k + 2)) ;;
            48) bg=${codes[k + 2]:-d} k=$((k + 2)) ;;
          esac
          k=$((k + 1))
        done
        continue
      fi
      cell=$((cell + 1))
      if ((number == row && cell == column)); then
        if [[ $bold == 1 && $fg != d ]] && ((fg < 8)); then fg=$((fg + 8)); fi
        echo "fg=$fg bg=$bg blink=$blink"
        return
      fi
      i=$((i + 1))
    done
  done < <(e2e_screen_colour)
  e2e_fail "no cell at row $row, column $column"
}

# e2e_expect_style ROW COLUMN COUNT STYLE: COUNT cells from that place all
# have STYLE (as e2e_cell_style prints it).
e2e_expect_style() {
  local row=$1 column=$2 count=$3 style=$4 c got
  for ((c = column; c < column + count; c++)); do
    got=$(e2e_cell_style "$row" "$c")
    [[ $got == "$style" ]] || e2e_fail "row $row, column $c is \"$got\", not \"$style\""
  done
}

e2e_self_test() {
  e2e_start "$E2E_WORK" GREETING=hello -- bash -c '
    printf "\033[2J\033[5;1H%s\033[25;72H\033[93;44m > MARK \033[0m" "$GREETING"
    read -r answer
    exit "$answer"'
  e2e_wait_row 5 hello
  e2e_expect_text_at 25 72 " > MARK "
  e2e_expect_style 25 72 8 "fg=11 bg=4 blink=0"
  [[ $(e2e_cell_style 5 1) == "fg=d bg=d blink=0" ]] || e2e_fail "plain text read as coloured"
  e2e_type 3
  e2e_send Enter
  e2e_expect_exit 3
  e2e_expect_terminal_restored
  e2e_tmux kill-server

  e2e_start "$E2E_WORK" -- bash -c 'trap "exit 9" TERM; echo waiting; while :; do sleep 0.1; done'
  e2e_wait_for waiting
  e2e_signal TERM
  e2e_expect_exit 9
  echo "PASS: the end-to-end helpers work"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  e2e_self_test
fi
