#!/usr/bin/env bash
# The collection's own tests as ansible-test runs them, without network:
# `units` (pytest from Debian) or `integration` (the targets against this
# build's setup161-tool and kbsim, on this machine). ansible-test works in
# ansible_collections/NAMESPACE/NAME and writes tests/output there, so it
# runs on a copy in a scratch directory, with homes of its own.
# Usage: ansible_test.sh units|integration BUILD_DIR SOURCE_DIR
set -uo pipefail
# A standard input of its own: ssh in another test makes the shared one
# non-blocking, which Ansible refuses.
exec </dev/null
export LC_ALL=C.UTF-8
# Debian's Python, which has the ansible-core package's modules.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
what=$1
build=$(realpath "$2")
src=$(realpath "$3")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home TMPDIR=$tmp/tmp
mkdir "$HOME" "$TMPDIR"
export XDG_CACHE_HOME=$HOME/.cache XDG_STATE_HOME=$HOME/.local/state
export ANSIBLE_HOME=$HOME/.ansible ANSIBLE_LOCAL_TEMP=$HOME/.ansible/tmp ANSIBLE_REMOTE_TEMP=$HOME/.ansible/tmp
export ANSIBLE_CONFIG=$HOME/ansible.cfg
: >"$ANSIBLE_CONFIG"
export PYTHONDONTWRITEBYTECODE=1

coll=$tmp/tree/ansible_collections/setup161/keyboard
mkdir -p "$(dirname "$coll")"
cp -rL "$src/ansible" "$coll"
cd "$coll" || exit 1
python=$(python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
case $what in
units)
  for m in pytest xdist pytest_forked; do
    python3 -c "import $m" 2>/dev/null || { echo "FAIL: no $m: scripts/deps.sh installs it"; exit 1; }
  done
  timeout 300 ansible-test units --local --python "$python" --color no
  ;;
integration)
  cat >tests/integration/integration_config.yml <<EOC
setup161_tool: $build/setup161-tool
setup161_kbsim: $build/kbsim
setup161_setup_file: $build/data/DEFAULT.MAP
EOC
  timeout 300 ansible-test integration --local --python "$python" --color no
  ;;
*)
  echo "usage: $0 units|integration BUILD_DIR SOURCE_DIR" >&2
  exit 2
  ;;
esac
status=$?
[ "$status" = 0 ] && echo "ok"
exit "$status"
