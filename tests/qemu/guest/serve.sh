#!/bin/sh
# Runs the host's commands one at a time. Each line from the host is
# "ID SECONDS BASE64-SCRIPT"; the answer is the script's output between
# "@@BEGIN ID" and "@@END ID STATUS". A script that overruns is killed.
# The port is on interrupt line 5 (see the harness), not the ISA default 4
# that it would share with ttyS0.
/usr/bin/qemu_probe irq /dev/ttyS2 5
stty -F /dev/ttyS2 raw -echo
exec </dev/ttyS2 >/dev/ttyS2 2>&1
echo "@@READY"
while read -r id secs b64; do
  echo "$b64" | base64 -d > /tmp/cmd.sh
  timeout -s KILL "$secs" sh /tmp/cmd.sh > /tmp/cmd.out 2>&1 < /dev/null
  st=$?
  echo "@@BEGIN $id"
  cat /tmp/cmd.out
  echo "@@END $id $st"
done
poweroff -f
