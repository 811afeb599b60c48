#!/usr/bin/env bash
# Printing on a real CUPS scheduler: a cupsd of the test's own (its own
# configuration, spool and Unix socket in a scratch directory; not the
# system's), a queue of the Generic PDF Printer on a file: device, and a
# German setup (location 1 sends Ü Ö ß) printed from the program (main menu
# 8, then 1, on the default destination) and from setup161-tool (on LPDEST's
# queue and on one named with -d). By default the scheduler's document is the
# printed report, a PDF titled with the file's name, of the pages the tool
# makes, with the legends right; with SETUP161_PRINT=text it is the UTF-8
# report, and the PDF CUPS made shows every report line on its own. lp's own refusals (no default destination, an unknown queue,
# the scheduler stopped) reach the operator whole.
# Exit 77 (skipped) only when cupsd cannot run on this machine.
. "$(dirname "$0")/../e2e/lib/tmux.sh"
shopt -s extglob
here=$(cd "$(dirname "$0")" && pwd)
e2e_start "$1"
tool="$BUILD/setup161-tool"

for cmd in cupsd lpadmin lp lpstat pdfinfo python3; do
  command -v "$cmd" >/dev/null || fail "$cmd is missing (scripts/deps.sh installs cups, cups-client, cups-filters and poppler-utils)"
done
ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
[ -r "$ppd" ] || fail "no $ppd (Debian package cups-filters)"

# Filters run as the scheduler's user (lp when it runs as root): they must
# reach the scratch directory, and the temporary files go where they may write.
chmod 755 "$E2E_DIR"
c="$E2E_DIR/cups"
mkdir -p "$c"/{spool,cache,state,log,out} "$c/tmp"
chmod 755 "$c" "$c"/{spool,cache,state,log,out}
chmod 1777 "$c/tmp"
cat > "$c/cups-files.conf" <<EOF
ServerRoot $c
RequestRoot $c/spool
TempDir $c/tmp
CacheDir $c/cache
StateDir $c/state
AccessLog $c/log/access_log
ErrorLog $c/log/error_log
PageLog $c/log/page_log
FileDevice Yes
EOF
cat > "$c/cupsd.conf" <<EOF
Listen $c/cups.sock
LogLevel debug
Browsing No
WebInterface No
DefaultAuthType None
PreserveJobFiles Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

# The clients talk to this scheduler only; no lpoptions of the user's.
export CUPS_SERVER="$c/cups.sock" HOME="$E2E_DIR" LC_ALL=C.UTF-8
unset LPDEST PRINTER

show_log() { tail -n 40 "$c/log/error_log" >&2 2>/dev/null || true; }
cupsd -t -c "$c/cupsd.conf" -s "$c/cups-files.conf" >"$c/log/check" 2>&1 ||
  { cat "$c/log/check" >&2; fail "cupsd refuses the test's configuration"; }
cupsd -f -c "$c/cupsd.conf" -s "$c/cups-files.conf" >"$c/log/stdout" 2>&1 &
cupsd_pid=$!
e2e_own "$cupsd_pid"
for ((i = 0; i < 100; i++)); do
  lpstat -r 2>/dev/null | grep -q "is running" && break
  if ! e2e_alive "$cupsd_pid"; then
    e2e_reaped "$cupsd_pid"
    why=$(grep -h -m 1 -E '^E |rror' "$c/log/stdout" "$c/log/error_log" 2>/dev/null | head -n 1)
    echo "SKIP: cupsd cannot run here: ${why:-it ended at start}"
    exit 77
  fi
  sleep 0.1
done
lpstat -r | grep -q "is running" || { show_log; fail "cupsd did not answer within 10 s"; }

# Refusals in lp's own words, before any queue exists.
set +e
err=$("$tool" print "$BUILD/data/DEFAULT.MAP" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 2 ] || fail "print without a destination exited $status"
[ "$err" = "setup161-tool: lp: Error - No default destination." ] || fail "no destination: $err"

lpadmin -p pdf -E -v "file://$c/out/printout.pdf" -P "$ppd" 2>"$c/log/lpadmin" ||
  { cat "$c/log/lpadmin" >&2; fail "lpadmin"; }

# The German setup: location 1 sends keys 27, 40, 12 (Ü Ö ß).
"$tool" export DEFAULT.MAP > de.txt
sed -i 's/^country USA$/country GERMANY/' de.txt
echo 'key 01 Normal: 27 40 12' >> de.txt
"$tool" import de.txt -o DE.MAP
"$tool" report --utf8 DE.MAP > report.txt
grep -q $'^\t\t 1 :ÜÖß$' report.txt || fail "fixture: no ÜÖß line in the report"

# wait_job ID: the job has ended (bounded) and the scheduler says it completed;
# its printout is kept as printout-ID.pdf.
wait_job() {
  local id=$1 i
  for ((i = 0; i < 600; i++)); do
    [ -z "$(lpstat -W not-completed -o 2>/dev/null)" ] && break
    sleep 0.1
  done
  grep -q "\[Job $id\] Job completed." "$c/log/error_log" || {
    lpstat -W all -l -o >&2 || true
    show_log
    fail "job $id did not complete"
  }
  [ -s "$c/out/printout.pdf" ] || fail "job $id: the queue wrote no printout"
  # The file device writes every job to the same file.
  mv "$c/out/printout.pdf" "printout-$id.pdf"
}

# check_printout ID: the document the scheduler received is the UTF-8 report,
# and the PDF it made shows it line for line.
check_printout() {
  local id=$1 doc
  doc=$(printf '%s/spool/d%05d-001' "$c" "$id")
  cmp -s "$doc" report.txt || fail "job $id: the scheduler's document is not the UTF-8 report"
  pdfinfo "printout-$id.pdf" | grep -q '^Title: *DE.MAP$' || fail "job $id: title is not DE.MAP"
  python3 "$here/pdf_lines.py" "printout-$id.pdf" report.txt ||
    fail "job $id: the printout differs from the report"
  python3 "$here/pdf_lines.py" "printout-$id.pdf" > "printout-$id.txt"
  grep -q '^1 140.4 1 :ÜÖß$' "printout-$id.txt" || fail "job $id: no ÜÖß line on page 1"
}

# check_pdf_printout ID: the document the scheduler received is the printed
# report as the tool makes it for this queue's paper: a PDF with the file's
# name as its title, the same pages and words, and the queue printed all of it.
check_pdf_printout() {
  local id=$1 doc pages
  doc=$(printf '%s/spool/d%05d-001' "$c" "$id")
  [ "$(head -c 5 "$doc")" = "%PDF-" ] || fail "job $id: the scheduler's document is no PDF"
  pdfinfo "$doc" | grep -q '^Title: *DE.MAP$' || fail "job $id: the document's title is not DE.MAP"
  pages=$(pdfinfo expected.pdf | sed -n 's/^Pages: *//p')
  pdfinfo "$doc" | grep -q "^Pages: *$pages\$" || fail "job $id: not $pages pages"
  pdfinfo "printout-$id.pdf" | grep -q "^Pages: *$pages\$" || fail "job $id: printout not $pages pages"
  pdftotext -layout "$doc" "doc-$id.txt"
  cmp -s "doc-$id.txt" expected.txt || fail "job $id: the document's text is not the printed report's"
  pdftotext -layout "printout-$id.pdf" "printout-$id.txt"
  grep -q "ÜÖß" "printout-$id.txt" || fail "job $id: no ÜÖß in the printout"
  grep -q "Page $pages of $pages" "printout-$id.txt" || fail "job $id: no page number"
  echo "job $id: the printed report, $pages pages"
}

# lp's default destination comes from LPDEST before the system has one; the
# text form as SETUP161_PRINT=text asks.
id=$(LPDEST=pdf SETUP161_PRINT=text "$tool" print DE.MAP) || fail "print with LPDEST exited $?"
[ "$id" = "pdf-1" ] || fail "request id with LPDEST: $id"
wait_job 1
check_printout 1
lpadmin -d pdf
# The printed report as the tool makes it on this queue's paper.
"$tool" report DE.MAP --pdf -o expected.pdf
pdftotext -layout expected.pdf expected.txt

# From the program: main menu 8, then 1, on the default destination.
e2e_run "export CUPS_SERVER='$CUPS_SERVER' HOME='$HOME'; unset LPDEST PRINTER; '$BUILD/setup161' DE.MAP"
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 8
e2e_wait_for "Print Setup Data"
e2e_keys 1
e2e_wait_for "SETUP MAIN MENU"
e2e_wait_gone "Print Setup Data"
[[ "$(e2e_row 25)" != *"Hit any key"* ]] || fail "print failed: $(e2e_row 25)"
wait_job 2
check_pdf_printout 2

# From the tool, on a named queue; the request id on standard output.
id=$("$tool" print DE.MAP -d pdf) || fail "setup161-tool print exited $?"
[ "$id" = "pdf-3" ] || fail "request id: $id"
wait_job 3
check_pdf_printout 3

# An unknown queue: the program shows lp's reason on row 25, whole.
e2e_new_server
e2e_run "export CUPS_SERVER='$CUPS_SERVER' HOME='$HOME' SETUP161_LP='lp -d nowhere'; '$BUILD/setup161' DE.MAP"
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 8
e2e_wait_for "Print Setup Data"
e2e_keys 1
e2e_wait_for "Hit any key"
[[ "$(e2e_row 25)" == " lp: Error - The printer or class does not exist. Hit any key..."*( ) ]] ||
  fail "row 25: $(e2e_row 25)"
e2e_keys Space
e2e_wait_for "SETUP MAIN MENU"

# The scheduler gone: lp's reason again, and nothing hangs.
kill "$cupsd_pid"
for ((i = 0; i < 100; i++)); do e2e_alive "$cupsd_pid" || break; sleep 0.1; done
e2e_alive "$cupsd_pid" && kill -KILL "$cupsd_pid"
wait "$cupsd_pid" || true
e2e_reaped "$cupsd_pid"
set +e
err=$(timeout 60 "$tool" print DE.MAP -d pdf 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 2 ] || fail "print with the scheduler down exited $status"
[[ "$err" == "setup161-tool: lp: "* ]] || fail "scheduler down: $err"
echo "scheduler down: $err"
echo "ok"
