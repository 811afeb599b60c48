#!/bin/sh
# on_tty.sh NAME TTY COMMAND...: COMMAND with TTY as its controlling
# terminal (the caller runs this under setsid), as a program started from a
# login on that console; its pid and exit status land in /tmp/run/NAME.*.
name=$1
tty=$2
shift 2
exec <"$tty" >"$tty" 2>"/tmp/run/$name.err"
cd /work
sh -c 'echo $$ > "$0.tmp" && mv "$0.tmp" "$0"; exec "$@"' "/tmp/run/$name.pid" "$@"
echo $? > "/tmp/run/$name.status.tmp"
mv "/tmp/run/$name.status.tmp" "/tmp/run/$name.status"
