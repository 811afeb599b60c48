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

# background NAME COMMAND...: COMMAND in the background, not on a terminal;
# its output in $RUN/NAME.out, its pid and exit status in $RUN/NAME.*.
background() {
  _name=$1
  shift
  rm -f "$RUN/$_name".*
  (sh -c 'echo $$ > "$0.tmp" && mv "$0.tmp" "$0"; exec "$@"' "$RUN/$_name.pid" "$@" \
    > "$RUN/$_name.out" 2>&1 < /dev/null
   echo $? > "$RUN/$_name.status.tmp"
   mv "$RUN/$_name.status.tmp" "$RUN/$_name.status") > /dev/null 2>&1 &
  waitfile "$RUN/$_name.pid" 5000 || { echo "$_name did not start"; return 1; }
}

# children PID: the processes whose parent is PID.
children() {
  for _s in /proc/[0-9]*/stat; do
    read -r _p _c _st _pp _rest 2>/dev/null < "$_s" && [ "$_pp" = "$1" ] && echo "$_p"
  done
  true
}

# hold_guard PID NAME: keeps the guard process PID from noticing that its
# owner died: a copy of the owner's end of the socket the guard waits on,
# held by another process until $RUN/NAME.pid is killed, 30 s at most.
hold_guard() {
  read -r _p _c _st _owner _rest < /proc/"$1"/stat
  rm -f "$RUN/$2.tmp"
  $PROBE hold-sockets "$_owner" 30000 > "$RUN/$2.tmp" 2>&1 &
  echo $! > "$RUN/$2.pid"
  _n=250
  until [ -s "$RUN/$2.tmp" ]; do
    [ "$_n" -le 0 ] && { echo "cannot hold the sockets of $_owner"; return 1; }
    usleep 20000
    _n=$((_n - 1))
  done
  grep -q "^holding" "$RUN/$2.tmp" || { cat "$RUN/$2.tmp"; return 1; }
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

# usb_dev TTY: the bus and device number of the USB device behind TTY.
usb_dev() {
  _d=$(readlink -f "/sys/class/tty/$1/device/../..")
  echo "$(cat "$_d/busnum") $(cat "$_d/devnum")"
}

# usbmon_start NAME TTY: records the traffic of TTY's USB device (usbmon's
# text) into $RUN/usbmon_NAME.log, from the moment this returns.
usbmon_start() {
  _m="$RUN/usbmon_$1"
  set -- "$1" $(usb_dev "$2")
  rm -f "$_m".*
  echo "$3" > "$_m.dev"
  echo "$2" > "$_m.bus"
  usbmon_lost "$2" > "$_m.lost"
  ($PROBE record "/sys/kernel/debug/usb/usbmon/$2u" "$_m.log" 120000 > "$_m.err" 2>&1 &
   echo $! > "$_m.pid")
  waitfile "$_m.log.ready" 5000 || { cat "$_m.err"; return 1; }
}

# usbmon_lost BUS: how many events usbmon's text readers of BUS have lost.
usbmon_lost() {
  sed -n 's/.*text_lost \([0-9]*\).*/\1/p' "/sys/kernel/debug/usb/usbmon/$1s"
}

# usbmon_stop NAME: ends the recording with every event so far in it, and
# prints its short form: the events lost meanwhile ("lost" and their
# count), each control request to the device ("control" and its request
# type, request, value, index, length) in order, with the runs of bulk-out
# submissions between them ("data" and their count).
usbmon_stop() {
  _m="$RUN/usbmon_$1"
  _pid=$(cat "$_m.pid")
  kill -TERM "$_pid" 2>/dev/null
  _n=250
  while kill -0 "$_pid" 2>/dev/null; do
    [ "$_n" -le 0 ] && { echo "the usbmon recording does not end"; return 1; }
    usleep 20000
    _n=$((_n - 1))
  done
  rm -f "$_m.pid"
  echo "lost $(($(usbmon_lost "$(cat "$_m.bus")") - $(cat "$_m.lost")))"
  awk -v dev=":$(printf %03d "$(cat "$_m.dev")"):" '
    $3 != "S" || index($4, dev) == 0 { next }
    $4 ~ /^Co/ { if (n) print "data", n; n = 0; print "control", $6, $7, $8, $9, $10; next }
    $4 ~ /^Bo/ && $6 > 0 { n++ }
    END { if (n) print "data", n }' "$_m.log"
}
