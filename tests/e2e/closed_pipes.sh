#!/usr/bin/env bash
# setup161-tool writing into a pipe whose reader has gone (`report F | head
# -1`, a log reader that died during a download): the write fails as any
# failed write does, with its message and status 2, never by SIGPIPE, and a
# download goes on to the end.
. "$(dirname "$0")/lib/tmux.sh"
. "$(dirname "$0")/lib/kbsim.sh"
e2e_start "$1"
tool="$BUILD/setup161-tool"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP

# closed OUTS CMD...: runs CMD with the descriptors OUTS ("1" or "1 2") on a
# pipe whose reading end is closed before it starts, standard error
# otherwise into err.txt; prints the exit status, or "signal N".
closed() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
outs = [int(fd) for fd in sys.argv[1].split()]
r, w = os.pipe()
os.close(r)
with open("err.txt", "wb") as err:
    p = subprocess.run(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=w if 1 in outs else None,
                       stderr=w if 2 in outs else err, timeout=120)
print(p.returncode if p.returncode >= 0 else f"signal {-p.returncode}")
PY
}

for args in "report SHOP.MAP" "export SHOP.MAP" "export SHOP.MAP --format json" "--help" \
  "picture SHOP.MAP -o - --format svg" "report --pdf SHOP.MAP"; do
  # shellcheck disable=SC2086
  got=$(closed 1 "$tool" $args)
  [ "$got" = 2 ] || fail "$args into a closed pipe: $got ($(cat err.txt))"
  grep -qx "setup161-tool: standard output: cannot write: Broken pipe" err.txt ||
    fail "$args into a closed pipe said: $(cat err.txt)"
done

# A download whose summary and progress have no reader: the keyboard is
# loaded all the same, and the status says that a write failed.
for outs in "1" "1 2"; do
  kbsim_start kb --out got.map --expect SHOP.MAP
  got=$(closed "$outs" "$tool" download SHOP.MAP --port "${KB_DEV[kb]}")
  [ "$got" = 2 ] || fail "download with $outs closed: $got ($(cat err.txt))"
  kbsim_wait kb
  [ "$KB_STATUS" = 0 ] || fail "download with $outs closed: kbsim: $(cat kb.out kb.err)"
  cmp -s got.map SHOP.MAP || fail "download with $outs closed: the keyboard got another image"
  rm -f got.map
done
echo "ok"
