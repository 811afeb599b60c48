#!/usr/bin/env bash
# The collection as Ansible sees it: built with ansible-galaxy at the
# project's version, installed, its modules' documentation rendered, and
# the sanity tests that run without fetching anything.
# Usage: collection.sh SOURCE_DIR VERSION
set -uo pipefail
# A standard input of its own: the one the test runner hands every test is
# one open file, and ssh in another test makes it non-blocking, which
# Ansible refuses ("Ansible requires blocking IO on stdin").
exec </dev/null
export LC_ALL=C.UTF-8
# Debian's Python, which has the ansible-core package's modules.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
src=$(realpath "$1")
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A home of its own: Ansible's, and ansible-test's virtual environments in
# ~/.ansible/test, which other runs on this machine would share.
export HOME=$tmp/home
mkdir "$HOME"
export XDG_CACHE_HOME=$HOME/.cache XDG_STATE_HOME=$HOME/.local/state
export ANSIBLE_HOME=$HOME/.ansible ANSIBLE_LOCAL_TEMP=$HOME/.ansible/tmp ANSIBLE_REMOTE_TEMP=$HOME/.ansible/tmp
export ANSIBLE_COLLECTIONS_PATH=$tmp/collections
# No ansible.cfg of the machine or the working directory.
export ANSIBLE_CONFIG=$HOME/ansible.cfg
: >"$ANSIBLE_CONFIG"
# Nothing written into the source tree.
export PYTHONDONTWRITEBYTECODE=1
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# Built from ansible/, named and versioned after the project.
tarball=$tmp/dist/setup161-keyboard-$version.tar.gz
timeout 120 ansible-galaxy collection build "$src/ansible" --output-path "$tmp/dist" >"$tmp/build.log" 2>&1 ||
  { cat "$tmp/build.log"; fail "ansible-galaxy collection build"; exit 1; }
[ -f "$tarball" ] || { ls "$tmp/dist"; fail "no $tarball: galaxy.yml's version is not $version"; exit 1; }
tar -xzOf "$tarball" MANIFEST.json | python3 -c '
import json, sys
info = json.load(sys.stdin)["collection_info"]
assert (info["namespace"], info["name"], info["version"]) == ("setup161", "keyboard", sys.argv[1]), info
assert info["license"] == ["MIT"], info
' "$version" || fail "MANIFEST.json"
# The licence the collection carries is the project's.
tar -xzOf "$tarball" LICENSE | cmp -s - "$src/LICENSE" || fail "the collection's LICENSE is not the project's"
head -n 1 "$src/LICENSE" | grep -qx 'MIT License' || fail "LICENSE: $(head -n 1 "$src/LICENSE")"
tar -tzf "$tarball" >"$tmp/contents"
for f in meta/runtime.yml plugins/modules/download.py plugins/modules/ports_info.py \
  plugins/action/download.py plugins/module_utils/records.py README.md LICENSE \
  changelogs/changelog.yaml; do
  grep -qxF "$f" "$tmp/contents" || fail "$f is not in the collection"
done
grep -qx "requires_ansible: '>=2.14'" "$src/ansible/meta/runtime.yml" || fail "requires_ansible"

# ansible-doc renders both modules from the installed collection.
timeout 120 ansible-galaxy collection install -p "$tmp/collections" "$tarball" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "ansible-galaxy collection install"; exit 1; }
for m in download:ports:state_dir:allow_faults:would-load ports_info:tool:serial:connector; do
  IFS=: read -r name words <<<"$m"
  if ! timeout 60 ansible-doc "setup161.keyboard.$name" >"$tmp/doc-$name.txt" 2>&1; then
    cat "$tmp/doc-$name.txt"
    fail "ansible-doc setup161.keyboard.$name"
    continue
  fi
  IFS=: read -ra want <<<"$words"
  for w in "${want[@]}"; do grep -qF -- "$w" "$tmp/doc-$name.txt" || fail "ansible-doc $name: no $w"; done
  grep -q 'WARNING' "$tmp/doc-$name.txt" && fail "ansible-doc $name: $(grep WARNING "$tmp/doc-$name.txt")"
done
timeout 60 ansible-doc -t module -l setup161.keyboard >"$tmp/list.txt" 2>&1
list_status=$?
grep -q '^setup161.keyboard.ports_info' "$tmp/list.txt" ||
  fail "ansible-doc -l does not list the modules (exit status $list_status): $(cat "$tmp/list.txt")"

# The example of docs/ansible.md, which the collection's README carries too:
# the playbook passes Ansible's syntax check, the inventory reads.
block() { # FILE MARKER: the first yaml block after MARKER
  awk -v m="$2" 'index($0, m) { f = 1; next } f && /^```yaml/ { g = 1; next } g && /^```/ { exit } g' "$1"
}
mkdir -p "$tmp/example"
block "$src/docs/ansible.md" '<!-- rollout.yml -->' >"$tmp/example/rollout.yml"
block "$src/ansible/README.md" '<!-- rollout.yml -->' >"$tmp/example/readme.yml"
block "$src/docs/ansible.md" 'The inventory names each store PC' >"$tmp/example/inventory.yml"
[ -s "$tmp/example/rollout.yml" ] || fail "no playbook in docs/ansible.md"
cmp -s "$tmp/example/rollout.yml" "$tmp/example/readme.yml" ||
  fail "the playbooks of docs/ansible.md and ansible/README.md differ"
timeout 60 ansible-playbook --syntax-check -i "$tmp/example/inventory.yml" "$tmp/example/rollout.yml" \
  >"$tmp/example/syntax.txt" 2>&1 || fail "rollout.yml: $(cat "$tmp/example/syntax.txt")"
timeout 60 ansible-inventory -i "$tmp/example/inventory.yml" --list >"$tmp/example/inventory.json" 2>&1 &&
  python3 -c '
import json, sys
hv = json.load(open(sys.argv[1]))["_meta"]["hostvars"]
assert len(hv) == 3 and all(v["keyboards"] for v in hv.values()), hv
' "$tmp/example/inventory.json" || fail "the example inventory: $(cat "$tmp/example/inventory.json")"

# ansible-test wants the collection at ansible_collections/NAMESPACE/NAME.
coll=$tmp/tree/ansible_collections/setup161/keyboard
mkdir -p "$(dirname "$coll")"
# -L: the LICENSE link to the project's becomes the file, as in the tarball.
cp -rL "$src/ansible" "$coll"
cd "$coll" || exit 1
# These install pinned Python packages into a virtual environment first,
# which needs the network; the same checks run below with Debian's packages.
needs_pip=ansible-doc,changelog,import,pep8,pylint,runtime-metadata,validate-modules,yamllint
skip=()
for t in ${needs_pip//,/ }; do skip+=(--skip-test "$t"); done
if ! timeout 300 ansible-test sanity --color no --python "$(python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')" \
  "${skip[@]}" >"$tmp/sanity.log" 2>&1; then
  cat "$tmp/sanity.log"
  fail "ansible-test sanity"
fi
grep -c '^Running sanity test' "$tmp/sanity.log" | sed 's/^/ansible-test sanity: tests run: /'

sanity=/usr/lib/python3/dist-packages/ansible_test/_util/controller/sanity
modules=(plugins/modules/download.py plugins/modules/ports_info.py)
# validate-modules: the documentation against the declared arguments (its
# option for analysing those, given by its unique prefix --arg); the ignore
# file names the codes this collection does not follow.
PYTHONPATH=$tmp/tree timeout 120 python3 "$sanity/validate-modules/validate.py" --format json --arg \
  --collection ansible_collections/setup161/keyboard --collection-version "$version" "${modules[@]}" \
  >"$tmp/validate.json" 2>"$tmp/validate.err"
[ -s "$tmp/validate.err" ] && fail "validate-modules: $(cat "$tmp/validate.err")"
core=$(python3 -c 'import ansible.release as r; print(".".join(r.__version__.split(".")[:2]))')
python3 - "$tmp/validate.json" "tests/sanity/ignore-$core.txt" <<'EOF' || fail "validate-modules"
import json, re, sys
ignored = set()
for line in open(sys.argv[2]):
    line = re.sub(r' *#.*$', '', line)
    if line.strip():
        path, test = line.split()
        ignored.add((path, test.split(':', 1)[1]))
errors = [(p, e) for p, r in json.load(open(sys.argv[1])).items() for e in r['errors']
          if (p, e['code']) not in ignored]
for p, e in errors:
    print('%s: %s: %s' % (p, e['code'], e['msg']))
sys.exit(1 if errors else 0)
EOF
# pep8 and yamllint as ansible-test runs them, with Debian's pycodestyle
# and yamllint.
timeout 60 pycodestyle --max-line-length 160 --ignore "$(paste -sd, "$sanity/pep8/current-ignore.txt")" plugins tests ||
  fail "pycodestyle"
mapfile -t yamls < <(find . -name '*.yml' -o -name '*.yaml' | sed 's#^\./##' | grep -v '^tests/output/' | sort)
timeout 60 python3 "$sanity/yamllint/yamllinter.py" "${yamls[@]}" "${modules[@]}" \
  >"$tmp/yamllint.json" || fail "yamllint"
python3 -c 'import json, sys; m = json.load(open(sys.argv[1]))["messages"]; print(*m, sep="\n"); sys.exit(1 if m else 0)' \
  "$tmp/yamllint.json" || fail "yamllint: $(cat "$tmp/yamllint.json")"

# What ansible-test, antsibull-changelog and module_defaults read: the
# sanity ignore files, the action group and the changelog.
python3 - "$version" "$core" <<'EOF' || fail "the collection's metadata"
import glob, os, sys, yaml
version, core = sys.argv[1], sys.argv[2]
errors = []
# One ignore file per ansible-core that requires_ansible allows and that
# ansible-test has come out for, all saying the same.
ignores = {os.path.basename(p): open(p).read() for p in glob.glob('tests/sanity/ignore-*.txt')}
minor = int(core.split('.')[1])
for v in range(14, max(minor, 20) + 1):
    if 'ignore-2.%d.txt' % v not in ignores:
        errors.append('no tests/sanity/ignore-2.%d.txt' % v)
if len(set(ignores.values())) > 1:
    errors.append('the sanity ignore files differ: %s' % sorted(ignores))
for line in next(iter(ignores.values()), '').splitlines():
    if '#' not in line:
        errors.append('an ignore without its reason: %s' % line)
# module_defaults: group/setup161.keyboard.all names every module.
runtime = yaml.safe_load(open('meta/runtime.yml'))
modules = sorted(os.path.basename(p)[:-3] for p in glob.glob('plugins/modules/*.py'))
if sorted(runtime.get('action_groups', {}).get('all', [])) != modules:
    errors.append('action_groups.all is not %s: %s' % (modules, runtime.get('action_groups')))
# The changelog: this version's release gathers the fragments, which use the
# configured sections.
config = yaml.safe_load(open('changelogs/config.yaml'))
prelude = config['prelude_section_name']
sections = {s[0] for s in config['sections']} | {prelude, config['trivial_section_name']}
changelog = yaml.safe_load(open('changelogs/changelog.yaml'))
release = (changelog.get('releases') or {}).get(version)
if not release:
    errors.append('changelogs/changelog.yaml has no release %s' % version)
else:
    gathered = {}
    fragments = sorted(os.path.basename(p) for p in glob.glob('changelogs/fragments/*.yml'))
    if sorted(release.get('fragments', [])) != fragments:
        errors.append('release %s names the fragments %s, there are %s' % (
            version, release.get('fragments'), fragments))
    for name in fragments:
        for section, entries in yaml.safe_load(open('changelogs/fragments/' + name)).items():
            if section not in sections:
                errors.append('%s: no section %s' % (name, section))
            elif section == prelude:
                gathered[section] = entries
            else:
                gathered.setdefault(section, []).extend(entries)
    told = release.get('changes', {})
    for section in set(gathered) | set(told):
        got, want = told.get(section), gathered.get(section)
        if section != prelude:
            got, want = sorted(got or []), sorted(want or [])
        if got != want:
            errors.append('release %s, %s: not what the fragments say' % (version, section))
    if sorted(m['name'] for m in release.get('modules', [])) != modules:
        errors.append('release %s lists the modules %s' % (version, release.get('modules')))
print(*errors, sep='\n')
sys.exit(1 if errors else 0)
EOF

[ "$status" = 0 ] && echo "ok"
exit "$status"
