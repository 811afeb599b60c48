#!/usr/bin/env bash
# A shared setup behind a symbolic link, saved from the editor and from
# setup161-tool import, as we are and (when we are root) as an ordinary
# user: the shared file changes, the link stays a link, the backup stands
# beside the shared file, and the shared file keeps its mode, owner and group.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"
tool="$BUILD/setup161-tool"
chmod 755 "$E2E_DIR"

users=(me)
[ "$(id -u)" -eq 0 ] && users+=(nobody)

for user in "${users[@]}"; do
  as=()
  shared="$E2E_DIR/$user/shared"
  home="$E2E_DIR/$user/home"
  mkdir -p "$shared" "$home"
  cp "$BUILD/data/DEFAULT.MAP" "$shared/SHOP.MAP"
  if [ "$user" = nobody ]; then
    # A group's shared directory; the file is root's, writable by the group.
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown root:65534 "$shared" "$shared/SHOP.MAP"
    chmod 2775 "$shared"
    chown 65534:65534 "$home"
  elif [ "$(id -u)" -eq 0 ]; then
    chgrp 20 "$shared/SHOP.MAP"
  fi
  chmod 664 "$shared/SHOP.MAP"
  ln -s ../shared/SHOP.MAP "$home/MINE.MAP"
  before=$(stat -c '%a %U %G' "$shared/SHOP.MAP")

  # The editor: delay time 11, saved under the name it was opened with.
  e2e_new_server
  e2e_run "cd '$home' && ${as[*]} '$BUILD/setup161' MINE.MAP"
  e2e_wait_for "SETUP MAIN MENU" || fail "$user: no main menu"
  [[ "$(e2e_row 5)" == *">> MINE.MAP"* ]] || fail "$user: menu names $(e2e_row 5)"
  e2e_keys 6
  e2e_wait_for "Please enter a number (0-255):"
  e2e_keys 1 1 Enter
  e2e_wait_gone "Please enter a number (0-255):"
  e2e_keys 2
  e2e_wait_for "Enter file name to be saved as: MINE.MAP" || fail "$user: save box"
  e2e_keys Enter
  e2e_wait_gone "Save setup file and generate backup file with"
  e2e_keys 0
  e2e_wait_for "exit-status=0" || fail "$user: exit"
  [ -L "$home/MINE.MAP" ] || fail "$user: the link was replaced"
  "$tool" export "$shared/SHOP.MAP" | grep -qx 'delay-time 11 ms' || fail "$user: shared file unchanged"
  cmp -s "$shared/SHOP.bak" "$BUILD/data/DEFAULT.MAP" || fail "$user: no backup beside the shared file"
  [ ! -e "$home/MINE.bak" ] || fail "$user: backup beside the link"
  [ "$(stat -c '%a %U %G' "$shared/SHOP.MAP")" = "$before" ] ||
    fail "$user: shared file is now $(stat -c '%a %U %G' "$shared/SHOP.MAP"), was $before"
  echo "$user, editor: $(ls -l "$home/MINE.MAP" | cut -d' ' -f9-), $(stat -c '%a %U:%G' "$shared/SHOP.MAP")"

  # The tool: the text form with delay time 22, imported through the link.
  "$tool" export "$home/MINE.MAP" | sed 's/^delay-time .*/delay-time 22 ms/' > "$E2E_DIR/$user.txt"
  chmod 644 "$E2E_DIR/$user.txt"
  (cd "$home" && "${as[@]}" "$tool" import "$E2E_DIR/$user.txt" -o MINE.MAP) ||
    fail "$user: import exited $?"
  [ -L "$home/MINE.MAP" ] || fail "$user: import replaced the link"
  "$tool" export "$shared/SHOP.MAP" | grep -qx 'delay-time 22 ms' || fail "$user: import missed the shared file"
  [ "$(stat -c '%a %U %G' "$shared/SHOP.MAP")" = "$before" ] ||
    fail "$user: after import the shared file is $(stat -c '%a %U %G' "$shared/SHOP.MAP")"
  leftovers=$(find "$shared" "$home" -name '*.tmp')
  [ -z "$leftovers" ] || fail "$user: temporary files left: $leftovers"
  echo "$user, import: $(stat -c '%a %U:%G' "$shared/SHOP.MAP")"
done
echo "ok"
