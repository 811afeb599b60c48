# The server of a browser test: start_server MAP sets $server and $url
# (uses $tool and $work); stop_server ends it, which must be at once with
# status 0.

# Starts the server on $1 and sets $server and $url.
start_server() {
  "$tool" serve "$1" > "$work/url" 2> "$work/serve.err" &
  server=$!
  for _ in $(seq 100); do
    url=$(head -n 1 "$work/url")
    [ -n "$url" ] && return 0
    sleep 0.1
  done
  echo "the server printed no address:"; cat "$work/serve.err"; return 1
}

# Ends the server with SIGTERM; it must end at once with status 0.
stop_server() {
  kill -TERM "$server"
  local st=0
  timeout 10 tail --pid="$server" -f /dev/null || { echo "the server did not end"; return 1; }
  wait "$server" || st=$?
  server=""
  [ "$st" = 0 ] || { echo "the server ended with status $st"; return 1; }
}

