#!/usr/bin/env bash
# Builds the Debian package with cpack, installs it into a scratch root with
# dpkg -x and runs the programs from there; lintian when it is installed.
# Usage: deb.sh BUILD_DIR VERSION [HARDENED: ON (default) or OFF]
set -uo pipefail
export LC_ALL=C.UTF-8
build=$(realpath "$1")
version=$2
hardened=${3:-ON}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

arch=$(dpkg --print-architecture)
deb=$tmp/out/setup161_${version}_${arch}.deb
if ! timeout 120 cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  fail "cpack"
  exit 1
fi
[ -f "$deb" ] || { ls "$tmp/out"; fail "no $deb"; exit 1; }

# The control fields: the version, and library dependencies from shlibdeps.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libudev1 libstdc++6 libcairo2 libpango-1.0-0 libmicrohttpd12 fonts-dejavu-core; do
  [[ $depends == *"$lib "* || $depends == *"$lib,"* || $depends == *"$lib" ]] ||
    fail "Depends lacks $lib: $depends"
done

# What the package holds.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$tmp/contents"
for f in /usr/bin/setup161 /usr/bin/setup161-tool /usr/bin/setup161-kbsim \
  /usr/share/setup161/DEFAULT.MAP /usr/share/setup161/setup161-keyboard-$version.tar.gz \
  /usr/share/man/man1/setup161.1.gz /usr/share/man/man1/setup161-tool.1.gz \
  /usr/share/man/man1/setup161-kbsim.1.gz /usr/share/man/man5/setup161.5.gz \
  /usr/share/bash-completion/completions/setup161 \
  /usr/share/bash-completion/completions/setup161-tool \
  /usr/share/bash-completion/completions/setup161-kbsim \
  /usr/lib/udev/rules.d/60-setup161.rules \
  /usr/share/doc/setup161/copyright /usr/share/doc/setup161/changelog.gz \
  /usr/share/doc/setup161/README.md /usr/share/doc/setup161/docs/udev.md \
  /usr/share/doc/setup161/docs/factory-picture.png \
  /usr/share/doc/setup161/examples/61-setup161-connector.rules; do
  grep -qx "$f" "$tmp/contents" || fail "missing $f"
done
grep -E '/(kbsim|mkfactory)$' "$tmp/contents" && fail "a build helper is in the package"
# The drawing module, where the tool looks for it.
grep -qx "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/setup161/drawing.so" "$tmp/contents" ||
  fail "missing the drawing module"

root=$tmp/root
dpkg -x "$deb" "$root" || { fail "dpkg -x"; exit 1; }
bin=$root/usr/bin

# Stripped at install time.
for p in setup161 setup161-tool setup161-kbsim; do
  readelf -S "$bin/$p" | grep -q '\.symtab' && fail "$p is not stripped"
done

# One version everywhere.
for p in setup161 setup161-tool setup161-kbsim; do
  got=$(timeout 10 "$bin/$p" --version)
  [ "$got" = "$p $version" ] || fail "$p --version: $got"
done

# The report of the installed factory file, found by its name from a
# directory without one, is the build tree's.
mkdir -p "$tmp/work" "$tmp/ref"
cp "$build/data/DEFAULT.MAP" "$tmp/ref/"
(cd "$tmp/work" && timeout 10 "$bin/setup161-tool" report DEFAULT.MAP >"$tmp/report.pkg") ||
  fail "setup161-tool report DEFAULT.MAP from the package"
(cd "$tmp/ref" && timeout 10 "$build/setup161-tool" report DEFAULT.MAP >"$tmp/report.ref")
cmp -s "$tmp/report.pkg" "$tmp/report.ref" || fail "the packaged report differs from the build's"
timeout 10 "$bin/setup161-tool" check "$root/usr/share/setup161/DEFAULT.MAP" ||
  fail "setup161-tool check on the installed factory file"
timeout 10 "$bin/setup161-tool" ports --json >/dev/null || fail "setup161-tool ports --json"
timeout 20 "$bin/setup161-tool" picture "$root/usr/share/setup161/DEFAULT.MAP" -o "$tmp/f.png" ||
  fail "setup161-tool picture of the installed factory file"

# The manual pages render, and bash-completion finds the completion where
# the package put it.
for page in "$root"/usr/share/man/man*/*.gz; do
  out=$(MANWIDTH=80 timeout 20 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "$page: $out"
done
if [ -f /usr/share/bash-completion/bash_completion ]; then
  registration=$(XDG_DATA_DIRS=$root/usr/share timeout 10 bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion setup161-tool && __load_completion setup161-kbsim && complete -p setup161-tool setup161-kbsim')
  [[ $registration == *"_setup161_tool setup161-tool"*"_setup161_kbsim setup161-kbsim"* ]] ||
    fail "bash-completion does not load the completion: $registration"
fi

# The Ansible collection installs from the package with ansible-galaxy, at
# the package's version and under its licence.
if command -v ansible-galaxy >/dev/null; then
  tarball=$root/usr/share/setup161/setup161-keyboard-$version.tar.gz
  mkdir -p "$tmp/ansible"
  : >"$tmp/ansible/ansible.cfg"
  if HOME=$tmp/ansible ANSIBLE_HOME=$tmp/ansible/.ansible ANSIBLE_CONFIG=$tmp/ansible/ansible.cfg timeout 120 \
    ansible-galaxy collection install -p "$tmp/collections" "$tarball" </dev/null >"$tmp/galaxy.log" 2>&1; then
    coll=$tmp/collections/ansible_collections/setup161/keyboard
    grep -q "\"version\": \"$version\"" "$coll/MANIFEST.json" || fail "the collection's version"
    grep -q '^MIT License' "$coll/LICENSE" || fail "the collection's LICENSE"
  else
    cat "$tmp/galaxy.log"
    fail "ansible-galaxy collection install $tarball"
  fi
fi
grep -qx 'License: Expat' "$root/usr/share/doc/setup161/copyright" || fail "copyright: no MIT (Expat) licence"

if command -v lintian >/dev/null; then
  # Clean at the informational level too (hardening, sections, ...).
  # A build without the hardening flags (the sanitizer and debug builds)
  # cannot carry them; every other tag still counts there.
  suppress=()
  [ "$hardened" = ON ] || suppress=(--suppress-tags hardening-no-bindnow,hardening-no-fortify-functions)
  timeout 240 lintian --fail-on error,warning,info --display-info "${suppress[@]}" "$deb" >"$tmp/lintian.log" 2>&1
  lintian_status=$?
  grep -v 'running with root privileges' "$tmp/lintian.log"
  [ $lintian_status -eq 0 ] || fail "lintian (status $lintian_status)"
else
  echo "lintian is not installed: not run"
fi

[ $status -eq 0 ] && echo "$(basename "$deb"): installs into a scratch root and runs there"
exit $status
