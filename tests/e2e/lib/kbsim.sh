# kbsim, the keyboard simulator, in the background of an end-to-end test.
# Source after lib/tmux.sh (uses BUILD and fail).
declare -A KB_PID KB_DEV

# kbsim_start NAME ARGS...: runs kbsim with ARGS, its output in NAME.out and
# NAME.err; sets KB_PID[NAME] and KB_DEV[NAME] (the device it printed).
# Unless ARGS say how long, it waits a minute for the program to open its
# line: the steps before that take more than kbsim's default on a busy
# machine.
kbsim_start() {
  local name=$1 dev="" i idle=(--idle-ms 60000)
  shift
  [[ " $* " == *" --idle-ms "* ]] && idle=()
  "$BUILD/kbsim" "${idle[@]}" "$@" > "$name.out" 2> "$name.err" &
  KB_PID[$name]=$!
  e2e_own $!
  # Up to 30 s: starting a program can take seconds on a busy machine.
  for ((i = 0; i < 600; i++)); do
    dev=$(head -n 1 "$name.out" 2>/dev/null || true)
    [ -n "$dev" ] && break
    sleep 0.05
  done
  [ -n "$dev" ] || fail "kbsim $name printed no device"
  KB_DEV[$name]=$dev
}

# kbsim_wait NAME: waits up to 20 s for kbsim NAME to end (then ends it) and
# sets KB_STATUS to its exit status. Runs in this shell: only it can wait.
kbsim_wait() {
  local pid=${KB_PID[$1]} i
  KB_STATUS=0
  for ((i = 0; i < 400; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" || KB_STATUS=$?
  e2e_reaped "$pid"
}
