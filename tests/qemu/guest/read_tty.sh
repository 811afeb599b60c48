#!/bin/sh
# read_tty.sh NAME TTY: a shell's read of one line typed on TTY (with TTY as
# its controlling terminal), into /tmp/run/NAME.line. The line discipline is
# made sane first, as a shell's prompt does.
name=$1
exec <"$2" >"$2"
stty sane
touch "/tmp/run/$name.ready"
if read -t 20 -r line; then
  echo "$line" > "/tmp/run/$name.line.tmp"
  mv "/tmp/run/$name.line.tmp" "/tmp/run/$name.line"
fi
