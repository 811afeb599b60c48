#!/usr/bin/env bash
# The bash completion completes subcommands, options, ports and the
# program's /d: option, alone and under bash-completion's helpers.
# Usage: completion.sh COMPLETION_FILE
set -uo pipefail
export LC_ALL=C
script=$(realpath "$1")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# A machine with a USB adapter, one real UART (ttyS0; ttyS1 has none) and a
# PS/2 keyboard port.
mkdir -p "$root"/dev/serial/by-id "$root"/sys/class/tty/ttyS0 "$root"/sys/class/tty/ttyS1 \
  "$root"/sys/bus/serio/devices/serio0
touch "$root"/dev/ttyUSB0 "$root"/dev/ttyS0 "$root"/dev/ttyS1
ln -s ../../ttyUSB0 "$root"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0
echo 4 >"$root"/sys/class/tty/ttyS0/type
echo 0 >"$root"/sys/class/tty/ttyS1/type

# complete_words [--bash-completion] LINE: the completions at the end of the
# command line LINE, one a line, sorted. LINE is split into words as bash
# splits it (at blanks, and at ':' which is a word of its own).
complete_words() {
  local helpers=""
  if [ "$1" = --bash-completion ]; then
    helpers="source /usr/share/bash-completion/bash_completion"
    shift
  fi
  timeout 10 bash --norc --noprofile -c '
    '"$helpers"'
    _setup161_root=$1
    source "$2"
    COMP_LINE=$3
    COMP_POINT=${#COMP_LINE}
    COMP_WORDS=()
    for w in $COMP_LINE; do
      while [[ $w == *:* ]]; do
        [ -n "${w%%:*}" ] && COMP_WORDS+=("${w%%:*}")
        COMP_WORDS+=(:)
        w=${w#*:}
      done
      [ -n "$w" ] && COMP_WORDS+=("$w")
    done
    [[ $COMP_LINE == *" " || $COMP_LINE == *: ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    registration=$(complete -p "${COMP_WORDS[0]}") || exit 3
    fn=${registration#*-F }; fn=${fn%% *}
    "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' bash "$root" "$script" "$1" | sort
}

status=0
expect() {
  local what=$1 want=$2 got=$3
  if [ "$got" != "$want" ]; then
    echo "FAIL $what"
    echo " want: $(echo "$want" | tr '\n' ' ')"
    echo " got:  $(echo "$got" | tr '\n' ' ')"
    status=1
  fi
}

for cmd in setup161 setup161-tool setup161-kbsim; do
  registration=$(bash --norc -c "source '$script'; complete -p $cmd" 2>&1)
  [[ $registration == "complete -F "* ]] || { echo "FAIL complete -p $cmd: $registration"; status=1; }
done

ports=$'/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0\n/dev/ttyS0\n/dev/ttyUSB0\nCOM1\nCOM2\nconnector\nconnector:serio0'
for h in "" --bash-completion; do
  expect "subcommand $h" download "$(complete_words $h 'setup161-tool dow')"
  expect "subcommands $h" $'--help\n--version\ncheck\ndiff\ndownload\nexport\nimport\nlegends\npicture\nports\nprint\nreport\nserve\nverify' \
    "$(complete_words $h 'setup161-tool ')"
  expect "download option $h" --force "$(complete_words $h 'setup161-tool download F.MAP --f')"
  expect "download wait $h" --wait-port "$(complete_words $h 'setup161-tool download F.MAP --wa')"
  expect "seconds $h" "" "$(complete_words $h 'setup161-tool download F.MAP --wait-port ')"
  expect "ports $h" "$ports" "$(complete_words $h 'setup161-tool download F.MAP --port ')"
  expect "port prefix $h" /dev/ttyUSB0 "$(complete_words $h 'setup161-tool download F.MAP --port /dev/ttyU')"
  expect "format $h" json "$(complete_words $h 'setup161-tool export F.MAP --format j')"
  expect "check option $h" --json "$(complete_words $h 'setup161-tool check F.MAP --j')"
  expect "serve option $h" --listen "$(complete_words $h 'setup161-tool serve F.MAP --l')"
  expect "listen address $h" "" "$(complete_words $h 'setup161-tool serve F.MAP --listen ')"
  expect "verify source $h" evdev "$(complete_words $h 'setup161-tool verify F.MAP --source e')"
  expect "diff options $h" $'--help\n--json' "$(complete_words $h 'setup161-tool diff A.MAP B.MAP --')"
  expect "level $h" shift "$(complete_words $h 'setup161-tool picture F.MAP --level s')"
  expect "paper $h" letter "$(complete_words $h 'setup161-tool legends F.MAP --paper l')"
  expect "kbsim device $h" \
    $'/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3FX-if00-port0\n/dev/ttyS0\n/dev/ttyUSB0' \
    "$(complete_words $h 'setup161-kbsim --device ')"
  expect "/d option $h" $'/d:1\n/d:2\n/d:3' "$(complete_words $h 'setup161 /d')"
  expect "/D option $h" $'/D:1\n/D:2\n/D:3' "$(complete_words $h 'setup161 /D')"
done
# bash-completion's helpers keep "connector:s" one word; the part after the
# ':' is what bash replaces.
expect "connector:NAME" serio0 \
  "$(complete_words --bash-completion 'setup161-tool download F.MAP --port connector:s')"
expect "/d: option" $'1\n2\n3' "$(complete_words --bash-completion 'setup161 /d:')"

[ $status -eq 0 ] && echo "completion: all cases pass"
exit $status
