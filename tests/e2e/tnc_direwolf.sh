#!/usr/bin/env bash
# A real TNC that nobody here wrote: direwolf decodes AFSK audio of a few
# frames (made by its own gen_packets) and hands them out as KISS on its
# pseudo-terminal. The program takes it through the start-up, shows the
# frames, and quits. Skipped where direwolf is not installed.
source "$(dirname "$0")/lib.sh"

command -v direwolf >/dev/null 2>&1 && command -v gen_packets >/dev/null 2>&1 \
  || e2e_skip "direwolf is not installed"

cd "$E2E_WORK"
cat > frames.txt <<'FRAMES'
G0ABC>CQ:HELLO THROUGH A SOUNDCARD TNC
G0XYZ-7>QST:SECOND FRAME FROM THE AUDIO
FRAMES
gen_packets -r 44100 -o pass.wav frames.txt >/dev/null 2>&1 || e2e_fail "gen_packets failed"

# Audio comes in on standard input, nothing goes out; no network ports.
printf 'ADEVICE stdin null\nARATE 44100\nKISSPORT 0\nAGWPORT 0\n' > direwolf.conf
mkfifo audio
direwolf -c direwolf.conf -t 0 -p < audio > direwolf.out 2>&1 &
direwolf_pid=$!
trap 'exec 3>&- ; kill "$direwolf_pid" 2>/dev/null || true; e2e_cleanup' EXIT
# Held open, so direwolf does not see the end of its audio.
exec 3> audio

line=
for _ in $(seq 200); do
  line=$(sed -n 's/^Virtual KISS TNC is available on \(.*\)$/\1/p' direwolf.out)
  [[ -n $line ]] && break
  sleep 0.05
done
[[ -n $line ]] || e2e_fail "direwolf offered no KISS pseudo-terminal: $(cat direwolf.out)"

e2e_start "$E2E_WORK" QUORVEN_COM1="$line" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "D = Toggle Dump"
cat pass.wav >&3
e2e_wait_for "HELLO THROUGH A SOUNDCARD TNC"
e2e_wait_for "SECOND FRAME FROM THE AUDIO"

e2e_quit n
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS"
