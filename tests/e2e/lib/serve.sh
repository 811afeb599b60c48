# Helpers for end-to-end tests of setup161-tool serve through its API with
# curl. Source it after lib/tmux.sh and e2e_start (its scratch folder holds
# the server's files; a server still running at the end is ended).
# serve_start FILE [NAME]: starts `serve FILE`, takes the page's cookie and
# sets $serve_pid and $origin. Its standard error goes to NAME.err.
serve_start() {
  local name=${2:-serve} url=""
  "$BUILD/setup161-tool" serve "$1" > "$name.url" 2> "$name.err" &
  serve_pid=$!
  e2e_own "$serve_pid"
  for _ in $(seq 100); do
    url=$(head -n 1 "$name.url" 2> /dev/null)
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || fail "serve printed no address: $(cat "$name.err")"
  origin=${url%%/\?*}
  rm -f cookies
  curl -sf -m 10 -c cookies -o /dev/null "$url" || fail "the page's address was refused"
}

# serve_post PATH BODY [STATUS]: one POST, which must be answered with
# STATUS (200); the answer is in the file "answer".
serve_post() {
  local status
  status=$(curl -s -m 10 -b cookies -o answer -w '%{http_code}' -H "Origin: $origin" \
    -H 'Content-Type: application/json' --data "$2" "$origin$1")
  [ "$status" = "${3:-200}" ] || fail "POST $1 $2: $status $(cat answer)"
}

# serve_get PATH: the answer to a GET.
serve_get() { curl -sf -m 10 -b cookies "$origin$1" || fail "GET $1"; }

# serve_stop SIGNAL: sends it and waits for the end; sets $serve_status.
serve_stop() {
  kill "-$1" "$serve_pid"
  timeout 10 tail --pid="$serve_pid" -f /dev/null || fail "serve did not end on SIG$1"
  serve_status=0
  wait "$serve_pid" || serve_status=$?
  e2e_reaped "$serve_pid"
}
