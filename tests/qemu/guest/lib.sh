# Helpers for the host's scripts in the guest (sourced before each one).
export PATH=/usr/bin:/bin:/sbin
RUN=/tmp/run
PROBE=/usr/bin/qemu_probe

# waitfile FILE MS: until FILE exists.
waitfile() {
  _n=$(($2 / 20))
  while [ ! -e "$1" ]; do
    [ "$_n" -le 0 ] && return 1
    usleep 20000
    _n=$((_n - 1))
  done
}

# start NAME [VAR=VALUE...] PROGRAM ARGS...: PROGRAM on tty1 in the
# background, as from a login there, with its console ioctls logged.
start() {
  _name=$1
  shift
  rm -f "$RUN/$_name".*
  setsid /bin/sh /qemu/on_tty.sh "$_name" /dev/tty1 env TERM=linux LANG=C.UTF-8 HOME=/work \
    LD_PRELOAD=/qemu/libqemu_ioctl_log.so QEMU_IOCTL_LOG="$RUN/$_name.ioctl" "$@" &
  waitfile "$RUN/$_name.pid" 5000 || { echo "$_name did not start"; return 1; }
  cat "$RUN/$_name.pid"
}

# finish NAME MS: waits for NAME to end and prints its exit status.
finish() {
  waitfile "$RUN/$1.status" "$2" || { echo "$1 still runs after $2 ms"; return 1; }
  cat "$RUN/$1.status"
}

# driver PORT: the driver bound to a serio port.
driver() {
  readlink "/sys/bus/serio/devices/$1/driver" | sed 's#.*/##'
}

# wait_driver PORT NAME MS: until NAME is bound to PORT.
wait_driver() {
  _n=$(($3 / 20))
  while [ "$(driver "$1")" != "$2" ]; do
    [ "$_n" -le 0 ] && { echo "$1 is bound to '$(driver "$1")', not $2"; return 1; }
    usleep 20000
    _n=$((_n - 1))
  done
}

# reader NAME: a shell's read of one line on tty1 (read_tty.sh), ready for keys.
reader() {
  rm -f "$RUN/$1".*
  setsid /bin/sh /qemu/read_tty.sh "$1" /dev/tty1 &
  waitfile "$RUN/$1.ready" 5000 || { echo "reader $1 not ready"; return 1; }
}

# cleanup: ends what the last scenario left running on tty1 and gives the
# console a plain state for the next one.
cleanup() {
  for f in "$RUN"/*.pid; do
    [ -e "$f" ] || continue
    kill -9 "$(cat "$f")" 2>/dev/null
  done
  for p in $(pidof qemu_probe setup161 setup161-tool); do kill -9 "$p" 2>/dev/null; done
  usleep 100000
  [ "$(driver serio0)" = atkbd ] || echo -n atkbd > /sys/bus/serio/devices/serio0/drvctl
  $PROBE reset /dev/tty1
  stty -F /dev/tty1 sane
  timeout 2 sh -c "printf '\033[0m\033[H\033[J' > /dev/tty1"
  rm -f "$RUN"/*
}
