# The setting of the Ansible tests and the benchmark: a scratch directory,
# the collection built and installed there, an unprivileged user in
# dialout, and an sshd of their own on a free local port with a throw-away
# host key and user key. Every process started here is ended by its pid.
# Other runs of the suite (other checkouts on this machine) use the same
# user at the same time: each run gives root and the user a home of its own
# in its scratch directory, so Ansible's temporary files and the
# keyboards' records of one run never meet another's.
# Source it, then: ans_start BUILD_DIR SOURCE_DIR.
# A standard input of its own: the one the test runner hands every test is
# one open file, which ssh makes non-blocking, and Ansible refuses a
# non-blocking one ("Ansible requires blocking IO on stdin").
exec </dev/null
export LC_ALL=C.UTF-8
# Debian's Python, which has the ansible-core package's modules.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
ANS_USER=${SETUP161_ANSIBLE_USER:-setup161-ansible}
ANS_PIDS=()
ANS_SSHD_PID=""

ans_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# ans_own PID: end PID when the script ends.
ans_own() { ANS_PIDS+=("$1"); }

# Ends PID (TERM, then KILL after 5 s) and reaps it when it is a child.
ans_end() {
  local pid=$1 i
  kill "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

ans_cleanup() {
  local pid
  # The connections' own sshd processes first, then the listener.
  if [ -n "$ANS_SSHD_PID" ]; then
    for pid in $(pgrep -P "$ANS_SSHD_PID"); do ans_end "$pid"; done
  fi
  for pid in "${ANS_PIDS[@]}"; do ans_end "$pid"; done
  if [ -n "${SETUP161_KEEP:-}" ]; then echo "kept $ANS_TMP" >&2; else rm -rf "$ANS_TMP"; fi
}

# A TCP port nobody listens on now.
ans_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# ans_wait SECONDS CMD...: waits until CMD succeeds, at most SECONDS.
ans_wait() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# ans_ssh CMD...: runs CMD as the user over our sshd.
ans_ssh() {
  timeout 30 ssh -F none -o BatchMode=yes -o UserKnownHostsFile="$ANS_TMP/ssh/known_hosts" \
    -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -i "$ANS_TMP/ssh/id" -p "$ANS_PORT" \
    "$ANS_USER@127.0.0.1" "$@"
}

ans_start_sshd() {
  local try i
  [ -d /run/sshd ] || mkdir -p -m 0755 /run/sshd
  for ((try = 0; try < 5; try++)); do
    ANS_PORT=$(ans_free_port)
    cat >"$ANS_TMP/ssh/sshd_config" <<EOF
Port $ANS_PORT
ListenAddress 127.0.0.1
HostKey $ANS_TMP/ssh/host_key
PidFile none
AuthorizedKeysFile $ANS_TMP/ssh/authorized_keys
AllowUsers $ANS_USER
SetEnv HOME=$ANS_USER_HOME
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin no
Subsystem sftp internal-sftp
LogLevel VERBOSE
EOF
    echo "[127.0.0.1]:$ANS_PORT $(cat "$ANS_TMP/ssh/host_key.pub")" >"$ANS_TMP/ssh/known_hosts"
    /usr/sbin/sshd -D -e -f "$ANS_TMP/ssh/sshd_config" 2>>"$ANS_TMP/sshd.log" &
    ANS_SSHD_PID=$!
    ans_own "$ANS_SSHD_PID"
    for ((i = 0; i < 300; i++)); do
      kill -0 "$ANS_SSHD_PID" 2>/dev/null || break
      ans_ssh true 2>/dev/null && return 0
      sleep 0.1
    done
    # Another program took the port first, or sshd refused the setting.
    ans_end "$ANS_SSHD_PID"
  done
  cat "$ANS_TMP/sshd.log" >&2
  ans_fail "sshd did not start"
}

ans_start() {
  BUILD=$(realpath "$1")
  SRC=$(realpath "$2")
  if [ "$(id -u)" != 0 ]; then
    echo "skipped: needs root (an sshd and a user of its own)"
    exit 77
  fi
  ANS_TMP=$(mktemp -d /tmp/setup161-ansible.XXXXXX)
  # The user follows the keyboards' links and reads the authorized keys.
  chmod 0755 "$ANS_TMP"
  trap ans_cleanup EXIT
  # The controller and the local PC (root): Ansible's home, its temporary
  # files on both sides and any cache a tool keeps under ~ or XDG_CACHE_HOME.
  export HOME=$ANS_TMP/root-home
  mkdir -m 0700 "$HOME"
  export XDG_CACHE_HOME=$HOME/.cache XDG_STATE_HOME=$HOME/.local/state
  export ANSIBLE_HOME=$HOME/.ansible ANSIBLE_LOCAL_TEMP=$HOME/.ansible/tmp
  # No ansible.cfg of the machine or the working directory.
  export ANSIBLE_CONFIG=$HOME/ansible.cfg
  : >"$ANSIBLE_CONFIG"
  export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3

  # The collection as a user gets it: built and installed.
  timeout 120 ansible-galaxy collection build "$SRC/ansible" --output-path "$ANS_TMP/dist" \
    >"$ANS_TMP/build.log" 2>&1 || { cat "$ANS_TMP/build.log"; ans_fail "collection build"; }
  timeout 120 ansible-galaxy collection install -p "$ANS_TMP/collections" "$ANS_TMP"/dist/*.tar.gz \
    >"$ANS_TMP/install.log" 2>&1 || { cat "$ANS_TMP/install.log"; ans_fail "collection install"; }
  export ANSIBLE_COLLECTIONS_PATH=$ANS_TMP/collections

  # The store PCs' operator: no root, in dialout. Made once per machine,
  # by whichever run comes first.
  flock -w 60 /run/lock/setup161-ansible-user.lock bash -c '
    user=$1
    id "$user" >/dev/null 2>&1 || useradd -m -s /bin/bash -G dialout "$user" || exit 1
    id -nG "$user" | grep -qw dialout || usermod -aG dialout "$user" || exit 1
    # A locked account cannot log in even with a key; "*" has no password.
    [ "$(getent shadow "$user" | cut -d: -f2)" = "*" ] || usermod -p "*" "$user"' - "$ANS_USER" ||
    ans_fail "the user $ANS_USER"
  # Its home in this run, which sshd gives its sessions, and Ansible's
  # temporary files on the PCs (Ansible finds ~user in the password file).
  ANS_USER_HOME=$(ans_user_dir user-home)
  ANSIBLE_REMOTE_TEMP=$(ans_user_dir remote-tmp)
  export ANSIBLE_REMOTE_TEMP

  mkdir -p "$ANS_TMP/ssh"
  ssh-keygen -q -t ed25519 -N '' -C setup161-test-host -f "$ANS_TMP/ssh/host_key" || ans_fail "ssh-keygen"
  ssh-keygen -q -t ed25519 -N '' -C setup161-test-user -f "$ANS_TMP/ssh/id" || ans_fail "ssh-keygen"
  cp "$ANS_TMP/ssh/id.pub" "$ANS_TMP/ssh/authorized_keys"
  chmod 0755 "$ANS_TMP/ssh"
  chmod 0644 "$ANS_TMP/ssh/authorized_keys"
  ans_start_sshd
  # One connection per command: nothing outlives the run (a ControlPersist
  # master would hold a connection to our sshd open after it).
  export ANSIBLE_SSH_ARGS="-F none -o ControlMaster=no -o UserKnownHostsFile=$ANS_TMP/ssh/known_hosts -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes"
  export ANSIBLE_PRIVATE_KEY_FILE=$ANS_TMP/ssh/id

  # The program from the build tree, where the user may run it.
  ANS_TOOL=$BUILD/setup161-tool
  if ! runuser -u "$ANS_USER" -- test -x "$ANS_TOOL"; then
    mkdir -p "$ANS_TMP/bin"
    cp "$ANS_TOOL" "$ANS_TMP/bin/"
    chmod 0755 "$ANS_TMP/bin" "$ANS_TMP/bin/setup161-tool"
    ANS_TOOL=$ANS_TMP/bin/setup161-tool
  fi
  ans_ssh "$ANS_TOOL" --version >/dev/null || ans_fail "the user cannot run $ANS_TOOL over SSH"
}

# ans_user_dir NAME: a directory the user owns in the scratch directory.
ans_user_dir() {
  mkdir -p "$ANS_TMP/$1"
  chown "$ANS_USER" "$ANS_TMP/$1"
  echo "$ANS_TMP/$1"
}
