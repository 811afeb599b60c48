#!/usr/bin/env bash
# setup161.keyboard.download across three store PCs: two reached over SSH
# as an unprivileged user in dialout (an sshd of the test's own on this
# machine), one local, with simulated keyboards that stay on their ports
# between runs. Each run of the playbook is checked against what every
# keyboard received.
# Usage: integration.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/lib.sh"
ans_start "$1" "$2"
cd "$ANS_TMP" || exit 1
tool=$BUILD/setup161-tool

# The controller's files, which the user on the PCs cannot read.
mkdir -m 0700 controller
cp "$BUILD/data/DEFAULT.MAP" controller/SHOP.MAP
"$tool" export controller/SHOP.MAP | sed 's/^key 59 Normal: 31 /key 59 Normal: 31 50 /' >controller/new.txt
"$tool" import controller/new.txt -o controller/SHOP2.MAP || ans_fail "import"
[ "$("$tool" diff controller/SHOP.MAP controller/SHOP2.MAP)" = "key 59 Normal: a -> ab" ] ||
  ans_fail "SHOP2.MAP: $("$tool" diff controller/SHOP.MAP controller/SHOP2.MAP)"

# The keyboards: store1 and store3 have two each, store2 one.
keyboards=(s1a s1b s2a s3a s3b)
mkdir -m 0755 kb
python3 "$SRC/tests/ansible/keyboards.py" --kbsim "$BUILD/kbsim" --dir kb --limit 540 "${keyboards[@]}" \
  2>keyboards.err &
ans_own $!
ans_wait 60 test -f kb/ready || ans_fail "no keyboards: $(cat keyboards.err)"

state2=$(ans_user_dir state-store2)
cat >inventory.yml <<EOF
stores:
  vars:
    setup161_tool: $ANS_TOOL
  hosts:
    store1:
      ansible_host: 127.0.0.1
      ansible_port: $ANS_PORT
      ansible_user: $ANS_USER
      keyboards: [$ANS_TMP/kb/s1a, $ANS_TMP/kb/s1b]
    store2:
      ansible_host: 127.0.0.1
      ansible_port: $ANS_PORT
      ansible_user: $ANS_USER
      keyboards: [$ANS_TMP/kb/s2a]
      state_dir: $state2
    store3:
      ansible_connection: local
      keyboards: [$ANS_TMP/kb/s3a, $ANS_TMP/kb/s3b]
      state_dir: $ANS_TMP/state-store3
EOF
cat >program.yml <<'EOF'
- name: Program the keyboards
  hosts: stores
  gather_facts: false
  tasks:
    - name: Load the setup file
      setup161.keyboard.download:
        src: "{{ setup_file }}"
        ports: "{{ keyboards }}"
        tool: "{{ setup161_tool }}"
        state_dir: "{{ state_dir | default(omit) }}"
        force: "{{ force_all | default(false) | bool }}"
        allow_faults: "{{ allow_faults | default(false) | bool }}"
        wait_port: "{{ wait_port | default(omit) }}"
EOF

# Sessions each keyboard has had so far.
declare -A seen
sessions() { cat "kb/$1.log" 2>/dev/null | wc -l; }
for k in "${keyboards[@]}"; do seen[$k]=0; done

no_session() { ! compgen -G 'kb/*.busy' >/dev/null; }

# play NAME ARGS...: one ansible-playbook run (JSON output in NAME.json),
# then waits until every keyboard's session has ended; its exit status in
# PLAY_STATUS.
play() {
  local name=$1
  shift
  ANSIBLE_STDOUT_CALLBACK=${CALLBACK:-json} timeout 300 ansible-playbook -i inventory.yml -f 10 \
    program.yml "$@" >"$name.json" 2>"$name.err"
  PLAY_STATUS=$?
  ans_wait 60 no_session || ans_fail "$name: a keyboard is still in a session"
  echo "$name: ansible-playbook exit status $PLAY_STATUS"
}

# received RUN FILE K...: keyboards K received FILE byte for byte in this
# run, each in one session; every other keyboard received nothing.
received() {
  local run=$1 file=$2 k n
  shift 2
  local want=" $* "
  for k in "${keyboards[@]}"; do
    n=$(sessions "$k")
    if [[ $want == *" $k "* ]]; then
      [ "$n" = $((seen[$k] + 1)) ] || ans_fail "$run: $k had $((n - seen[$k])) sessions, not 1: $(cat "kb/$k.log")"
      cmp -s "kb/$k.$n.map" "$file" || ans_fail "$run: $k did not receive $file: $(tail -n 1 "kb/$k.log")"
    else
      [ "$n" = "${seen[$k]}" ] || ans_fail "$run: $k received something: $(tail -n 1 "kb/$k.log")"
    fi
    seen[$k]=$n
  done
}

# check RUN PYTHON: PYTHON (with `out`, the JSON of the run, and
# result(host), the download task's result on a host) holds.
check() {
  python3 - "$1.json" "$2" <<'EOF' || ans_fail "$1: $(cat "$1.err"; head -c 6000 "$1.json")"
import json, sys
out = json.load(open(sys.argv[1]))
stats = out['stats']
def result(host):
    return out['plays'][0]['tasks'][0]['hosts'][host]
def statuses(host):
    return [p['status'] for p in result(host)['ports']]
exec(sys.argv[2])
EOF
}

# 1. Every keyboard receives the file; records are made per port.
play first -e setup_file=controller/SHOP.MAP
[ "$PLAY_STATUS" = 0 ] || ans_fail "first: $(cat first.err first.json)"
received first controller/SHOP.MAP "${keyboards[@]}"
check first '
for h, n in ("store1", 2), ("store2", 1), ("store3", 2):
    assert stats[h]["changed"] == 1 and stats[h]["failures"] == 0, stats
    r = result(h)
    assert statuses(h) == ["ok"] * n and r["loaded"] == n and r["unchanged"] == 0, r
    assert all(p["records"] == 658 and p["attempts"] == 1 and p["warnings"] == [] for p in r["ports"]), r
    assert r["src"] == "controller/SHOP.MAP", r
p = result("store1")["ports"][1]
assert p["port"].endswith("/kb/s1b") and p["device"].startswith("/dev/pts/"), p
'
# The records: the SHA-256 and a copy of the image, in the default state
# directory of the user (store1) and where the inventory says.
sha=$(sha256sum controller/SHOP.MAP | cut -d' ' -f1)
for d in "$ANS_USER_HOME/.local/state/setup161/keyboards" "$state2" state-store3; do
  n=0
  for j in "$d"/*.json; do
    grep -qF "\"sha256\": \"$sha\"" "$j" || ans_fail "record $j: $(cat "$j")"
    cmp -s "${j%.json}.map" controller/SHOP.MAP || ans_fail "the copy beside $j"
    n=$((n + 1))
  done
  [ "$n" -ge 1 ] || ans_fail "no records in $d"
done
[ "$(stat -c %U "$state2"/*.json | sort -u)" = "$ANS_USER" ] || ans_fail "store2's records are not the user's"
# Private to their user: a setup file may type passwords.
for d in "$ANS_USER_HOME/.local/state/setup161/keyboards" "$state2" state-store3; do
  [ "$(stat -c %a "$d")" = 700 ] || ans_fail "$d is mode $(stat -c %a "$d")"
  [ "$(stat -c %a "$d"/* | sort -u)" = 600 ] || ans_fail "records in $d: $(stat -c '%a %n' "$d"/*)"
done

# The ports as each PC lists them, over SSH too.
timeout 120 ansible stores -i inventory.yml -m setup161.keyboard.ports_info -a "tool=$ANS_TOOL" \
  >ports.txt 2>&1 || ans_fail "ports_info: $(cat ports.txt)"
[ "$(grep -c 'SUCCESS' ports.txt)" = 3 ] && grep -q '"serial":' ports.txt || ans_fail "ports_info: $(cat ports.txt)"

# 2. The same again: nothing changes and no keyboard receives anything.
play again -e setup_file=controller/SHOP.MAP
[ "$PLAY_STATUS" = 0 ] || ans_fail "again: $(cat again.err)"
received again controller/SHOP.MAP
check again '
for h, n in ("store1", 2), ("store2", 1), ("store3", 2):
    assert stats[h]["changed"] == 0, stats
    assert statuses(h) == ["unchanged"] * n and result(h)["unchanged"] == n, result(h)
'

# 3. Check mode with a changed file: changed, and nothing sent.
play check -e setup_file=controller/SHOP2.MAP --check
[ "$PLAY_STATUS" = 0 ] || ans_fail "check: $(cat check.err)"
received check controller/SHOP2.MAP
check check '
for h, n in ("store1", 2), ("store2", 1), ("store3", 2):
    assert stats[h]["changed"] == 1, stats
    assert statuses(h) == ["would-load"] * n and result(h)["would_load"] == n, result(h)
'

# 4. Diff mode shows the changed key, as the operator sees it.
CALLBACK=default play diff -e setup_file=controller/SHOP2.MAP --check --diff
[ "$PLAY_STATUS" = 0 ] || ans_fail "diff: $(cat diff.err diff.json)"
received diff controller/SHOP2.MAP
grep -q '^-key 59 Normal: 31  *# a$' diff.json && grep -q '^+key 59 Normal: 31 50  *# ab$' diff.json ||
  ans_fail "diff does not show key 59: $(cat diff.json)"
[ "$(grep -c '^+key 59 Normal' diff.json)" = 5 ] || ans_fail "diff: not one per keyboard: $(cat diff.json)"
[ "$(grep -c '^[-+][a-z]' diff.json)" = 10 ] || ans_fail "diff shows more than key 59: $(cat diff.json)"
grep -qE 'store1.*changed=1' diff.json || ans_fail "diff: $(cat diff.json)"

# 5. A keyboard that refuses a record on every attempt fails its PC with a
# message naming its port; the other keyboard there and the other PCs are
# loaded.
echo "--error-at 5 6 7 8 9 10" >kb/s1b.args
play broken -e setup_file=controller/SHOP2.MAP
[ "$PLAY_STATUS" = 2 ] || ans_fail "broken: exit status $PLAY_STATUS"
# s1b took one session of three attempts and got no image.
[ "$(sessions s1b)" = $((seen[s1b] + 1)) ] || ans_fail "broken: s1b was not tried"
seen[s1b]=$(sessions s1b)
broken_session="kb/s1b.log:session ${seen[s1b]}:"
received broken controller/SHOP2.MAP s1a s2a s3a s3b
check broken '
assert stats["store1"]["failures"] == 1, stats
assert stats["store2"]["changed"] == 1 and stats["store3"]["changed"] == 1, stats
r = result("store1")
msg = r["msg"]
assert "1 of 2 keyboards not loaded" in msg and "/kb/s1b: failed after 3 attempts: error reply" in msg, msg
assert "s1a" not in msg, msg
assert statuses("store1") == ["ok", "failed"] and r["loaded"] == 1 and r["failed_ports"] == 1, r
f = r["ports"][1]
assert f["attempts"] == 3 and len(f["retried"]) == 2 and f["failure"]["kind"] == "error-reply", f
'

# 6. Fixed: the rerun sends only to it.
rm kb/s1b.args
play fixed -e setup_file=controller/SHOP2.MAP -e wait_port=1
[ "$PLAY_STATUS" = 0 ] || ans_fail "fixed: $(cat fixed.err)"
received fixed controller/SHOP2.MAP s1b
check fixed '
assert stats["store1"]["changed"] == 1 and stats["store2"]["changed"] == 0, stats
assert stats["store3"]["changed"] == 0, stats
assert statuses("store1") == ["unchanged", "ok"], result("store1")
'

# Two names of one keyboard are refused before anything is sent.
set -- "$ANS_TMP/kb/s3a" "$(readlink kb/s3a)"
timeout 120 ansible store3 -i inventory.yml -m setup161.keyboard.download \
  -a "src=controller/SHOP.MAP ports=$1,$2 state_dir=$ANS_TMP/state-store3 tool=$ANS_TOOL" >twice.txt 2>&1 &&
  ans_fail "the same keyboard twice: $(cat twice.txt)"
grep -qF "$1 and $2 are the same keyboard ($2)" twice.txt || ans_fail "the same keyboard twice: $(cat twice.txt)"
received twice controller/SHOP.MAP

# 7. force sends to every keyboard, records or not.
play forced -e setup_file=controller/SHOP2.MAP -e force_all=true
[ "$PLAY_STATUS" = 0 ] || ans_fail "forced: $(cat forced.err)"
received forced controller/SHOP2.MAP "${keyboards[@]}"
check forced '
for h, n in ("store1", 2), ("store2", 1), ("store3", 2):
    assert stats[h]["changed"] == 1 and statuses(h) == ["ok"] * n, result(h)
'
# 8. A file with a fault is refused by its name on the controller, before
# anything is sent; allow_faults sends it with the fault as a warning.
"$tool" export controller/SHOP.MAP | sed 's/^key 59 Normal: 31 /key 59 Normal: 200 /' >controller/bad.txt
"$tool" import controller/bad.txt -o controller/BAD.MAP || ans_fail "import BAD.MAP"
play faulty -e setup_file=controller/BAD.MAP --limit store3
[ "$PLAY_STATUS" = 2 ] || ans_fail "faulty: exit status $PLAY_STATUS"
received faulty controller/BAD.MAP
check faulty '
r = result("store3")
assert r["msg"].startswith("controller/BAD.MAP: 1 fault: record "), r["msg"]
assert "allow_faults: true" in r["msg"] and "--force" not in r["msg"], r["msg"]
assert r["fault_count"] == 1 and r["failed_ports"] == 2 and "stderr" not in r, r
'
play allowed -e setup_file=controller/BAD.MAP -e allow_faults=true --limit store3
[ "$PLAY_STATUS" = 0 ] || ans_fail "allowed: $(cat allowed.err allowed.json)"
received allowed controller/BAD.MAP s3a s3b
check allowed '
r = result("store3")
assert r["loaded"] == 2 and r["fault_count"] == 1, r
assert any("key code 200" in w for w in r["warnings"]), r
'

# 9. A vault-encrypted file is sent decrypted; the records, which hold it,
# are readable by their user alone.
printf 'store-secret\n' >controller/vault-pass
timeout 60 ansible-vault encrypt --vault-password-file controller/vault-pass \
  --output controller/SHOP.vault controller/SHOP.MAP >/dev/null 2>&1 || ans_fail "ansible-vault encrypt"
play vault -e setup_file=controller/SHOP.vault --vault-password-file controller/vault-pass --limit store2
[ "$PLAY_STATUS" = 0 ] || ans_fail "vault: $(cat vault.err vault.json)"
received vault controller/SHOP.MAP s2a
for f in "$state2"/*.map; do
  cmp -s "$f" controller/SHOP.MAP || ans_fail "vault: the record $f"
  [ "$(stat -c %a "$f")" = 600 ] || ans_fail "vault: $f is mode $(stat -c %a "$f")"
  runuser -u nobody -- cat "$f" >/dev/null 2>&1 && ans_fail "vault: another user reads $f"
done
grep -qF '"source": "controller/SHOP.vault"' "$state2"/*.json || ans_fail "vault: the source: $(cat "$state2"/*.json)"

# src and path together, and a src that is not there, are told as such.
timeout 120 ansible store3 -i inventory.yml -m setup161.keyboard.download \
  -a "src=controller/SHOP.MAP path=/tmp/x ports=$ANS_TMP/kb/s3a tool=$ANS_TOOL" >both.txt 2>&1 &&
  ans_fail "src and path: $(cat both.txt)"
grep -qF 'src and path are mutually exclusive' both.txt && ! grep -q 'NoneType' both.txt ||
  ans_fail "src and path: $(cat both.txt)"
timeout 120 ansible store3 -i inventory.yml -m setup161.keyboard.download \
  -a "src=controller/NONE.MAP ports=$ANS_TMP/kb/s3a tool=$ANS_TOOL" >none.txt 2>&1 &&
  ans_fail "a src that is not there: $(cat none.txt)"
grep -qF 'src: controller/NONE.MAP is not on the controller' none.txt && ! grep -q 'remote_src' none.txt ||
  ans_fail "a src that is not there: $(cat none.txt)"
received told controller/SHOP.MAP

# Every session but the refused one ended with a whole image.
grep -H . kb/*.log | grep -v ': kbsim status 0 ' | grep -vF "$broken_session" &&
  ans_fail "a keyboard's session ended badly"
echo "ok"
