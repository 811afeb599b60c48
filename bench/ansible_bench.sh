#!/usr/bin/env bash
# setup161.keyboard.download through ansible-playbook: one store PC over SSH
# with one 9600 bit/s keyboard, then eight at once (forks 8), against the
# transfer's floor. The eight must take at most 1.2 times the one; what
# Ansible adds to a host is its time less setup161-tool's own.
# Runs as root (an sshd and a user of its own, as the Ansible tests).
# Usage: bench/ansible_bench.sh [BUILD_DIR]
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/ansible/lib.sh"
ans_start "${1:-$src/build}" "$src"
cd "$ANS_TMP" || exit 1
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP
chmod 0644 SHOP.MAP

# kb_start NAME: a kbsim at 9600 bit/s that the user may open; its device
# in KB_DEV[NAME].
declare -A KB_DEV KB_PID
kb_start() {
  local i dev=""
  "$BUILD/kbsim" --baud 9600 --out "$ANS_TMP/$1.map" --expect SHOP.MAP --idle-ms 60000 >"$1.out" 2>&1 &
  KB_PID[$1]=$!
  ans_own $!
  for ((i = 0; i < 100; i++)); do
    dev=$(head -n 1 "$1.out" 2>/dev/null)
    [ -n "$dev" ] && break
    sleep 0.05
  done
  [ -n "$dev" ] || ans_fail "kbsim $1 printed no device"
  chgrp dialout "$dev" && chmod 0660 "$dev"
  KB_DEV[$1]=$dev
}

# kb_done NAME...: each kbsim ended with the whole image (waits up to 10 s).
kb_done() {
  local k i
  for k in "$@"; do
    for ((i = 0; i < 100; i++)); do kill -0 "${KB_PID[$k]}" 2>/dev/null || break; sleep 0.1; done
    ans_end "${KB_PID[$k]}"
    wait "${KB_PID[$k]}" 2>/dev/null
    cmp -s "$k.map" SHOP.MAP || ans_fail "$k did not receive the file: $(cat "$k.out")"
  done
}

now() { date +%s.%N; }
secs() { python3 -c 'import sys; print("%.3f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$1" "$2"; }

cat >program.yml <<'EOF'
- name: Program the keyboards
  hosts: stores
  gather_facts: false
  tasks:
    - name: Load the setup file
      setup161.keyboard.download:
        src: SHOP.MAP
        ports: ["{{ keyboard }}"]
        tool: "{{ setup161_tool }}"
        state_dir: "{{ state_dir }}"
EOF

# run_hosts N: N store PCs over SSH, one keyboard each; the seconds in RUN_SECS.
run_hosts() {
  local n=$1 i t0 t1 names=()
  {
    echo "stores:"
    echo "  vars: {setup161_tool: $ANS_TOOL, ansible_host: 127.0.0.1, ansible_port: $ANS_PORT, ansible_user: $ANS_USER}"
    echo "  hosts:"
  } >inventory.yml
  for ((i = 1; i <= n; i++)); do
    kb_start "kb$n-$i"
    names+=("kb$n-$i")
    # A state directory of its own: every host loads its keyboard.
    echo "    store$i: {keyboard: ${KB_DEV[kb$n-$i]}, state_dir: $(ans_user_dir "state$n-$i")}" >>inventory.yml
  done
  t0=$(now)
  timeout 300 ansible-playbook -i inventory.yml -f 8 program.yml >"play$n.txt" 2>&1 ||
    ans_fail "ansible-playbook with $n hosts: $(cat "play$n.txt")"
  t1=$(now)
  kb_done "${names[@]}"
  [ "$(grep -c 'changed=1 ' "play$n.txt")" = "$n" ] || ans_fail "not every host loaded: $(cat "play$n.txt")"
  RUN_SECS=$(secs "$t0" "$t1")
}

echo "setup161.keyboard.download of the factory file, one keyboard at 9600 bit/s per store PC"
echo "(ssh: one connection per command, no pipelining; $(nproc) CPUs)"

# The floor: the line's limit, from download_bench (all bytes both ways at
# 11 bits a byte), while setup161-tool alone loads a keyboard as the user.
floor=""
if [ -x "$BUILD/download_bench" ]; then
  "$BUILD/download_bench" >download_bench.txt 2>&1 &
  ans_own $!
  bench_pid=$!
fi
kb_start alone
t0=$(now)
runuser -u "$ANS_USER" -- timeout 120 "$ANS_TOOL" download SHOP.MAP --quiet --port "${KB_DEV[alone]}" \
  >alone.txt 2>&1 || ans_fail "setup161-tool alone: $(cat alone.txt)"
t1=$(now)
kb_done alone
tool_alone=$(secs "$t0" "$t1")
if [ -n "${bench_pid:-}" ]; then
  wait "$bench_pid"
  floor=$(sed -n 's/^ *line limit *\([0-9.]*\) s$/\1/p' download_bench.txt)
fi

run_hosts 1
one=$RUN_SECS
run_hosts 8
eight=$RUN_SECS

python3 - "${floor:-0}" "$tool_alone" "$one" "$eight" <<'EOF'
import sys
floor, alone, one, eight = map(float, sys.argv[1:])
if floor:
    print("  transfer floor (line limit)      %8.3f s" % floor)
print("  setup161-tool alone              %8.3f s" % alone)
print("  one host over SSH                %8.3f s   Ansible's overhead %6.3f s" % (one, one - alone))
print("  eight hosts over SSH, forks 8    %8.3f s   Ansible's overhead %6.3f s for the run (the hosts at once)" % (eight, eight - alone))
print("  ratio eight / one                %8.4f   (target at most 1.2)" % (eight / one))
sys.exit(0 if eight / one <= 1.2 else 1)
EOF
