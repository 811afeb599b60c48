#!/usr/bin/env bash
# A serial port gets its settings back even when the program that holds it
# is killed outright (SIGKILL), in the editor (/d:1) and in
# setup161-tool download: a small guard process puts them back. A
# pseudo-terminal with cooked settings at 2400 bit/s stands for the port;
# its other end is held by a helper that answers nothing.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"
tool="$BUILD/setup161-tool"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP

# The holder: makes the line, writes its path to pty.path, and answers
# each file "ask" with the line's state in "state": "SPEED CANON EXCL".
cat > holder.py <<'PY'
import fcntl, os, pty, struct, termios, time
m, s = pty.openpty()
a = termios.tcgetattr(s)
a[3] |= termios.ICANON | termios.ECHO
a[4] = a[5] = termios.B2400
termios.tcsetattr(s, termios.TCSANOW, a)
os.set_blocking(m, False)
with open("pty.path.tmp", "w") as f:
    f.write(os.ttyname(s) + "\n")
os.rename("pty.path.tmp", "pty.path")
TIOCGEXCL = 0x80045440
end = time.time() + 120
while time.time() < end:
    try:
        os.read(m, 4096)
    except (BlockingIOError, OSError):
        pass
    if os.path.exists("ask"):
        os.remove("ask")
        a = termios.tcgetattr(s)
        excl = struct.unpack("i", fcntl.ioctl(s, TIOCGEXCL, b"\0" * 4))[0]
        speed = "2400" if a[5] == termios.B2400 else "9600" if a[5] == termios.B9600 else "other"
        canon = "cooked" if a[3] & termios.ICANON else "raw"
        with open("state.tmp", "w") as f:
            f.write(f"{speed} {canon} {excl}\n")
        os.rename("state.tmp", "state")
    time.sleep(0.01)
PY
python3 holder.py &
holder=$!
e2e_own $holder
for ((i = 0; i < 400; i++)); do [ -s pty.path ] && break; sleep 0.05; done
[ -s pty.path ] || fail "the holder made no line"
line=$(cat pty.path)

state() {
  rm -f state
  touch ask
  for ((k = 0; k < 500; k++)); do [ -s state ] && break; sleep 0.02; done
  cat state
}
# wait_state WANT: until the line is in that state (at most 20 s).
wait_state() {
  local k s=""
  for ((k = 0; k < 200; k++)); do
    s=$(state)
    [ "$s" = "$1" ] && return 0
    sleep 0.1
  done
  fail "line state '$s', wanted '$1'"
}

wait_state "2400 cooked 0"
# The editor, killed while it waits for the keyboard.
e2e_run "(echo \$BASHPID > pid; exec env SETUP161_COM1='$line' '$BUILD/setup161' SHOP.MAP /d:1)"
e2e_wait_for "In communication with Keyboard, please wait..." 10
wait_state "9600 raw 1"
kill -KILL "$(cat pid)"
wait_state "2400 cooked 0"
e2e_new_server

# The tool, killed in the middle of its retries.
"$tool" download SHOP.MAP --quiet --port "$line" > tool.txt 2>&1 &
pid=$!
e2e_own $pid
wait_state "9600 raw 1"
kill -KILL $pid
wait $pid 2>/dev/null || true
e2e_reaped $pid
wait_state "2400 cooked 0"
echo "ok"
