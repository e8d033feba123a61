# Shared helpers of the test peers (sourced). Every peer runs on 127.0.0.1 in a folder the caller
# owns, in a process group of its own, under `timeout` so that it stops by itself after
# PEER_LIFETIME seconds (default 300) even when nobody stops it.

PEER_LIFETIME=${PEER_LIFETIME:-300}

peer_die() { echo "$(basename "$0"): $*" >&2; exit 1; }

# A port that was free a moment ago.
peer_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# True when something accepts connections on 127.0.0.1:$1.
peer_port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# peer_start NAME DIR command... : starts the command in its own process group under timeout,
# output to DIR/NAME.log; records the group's id in DIR/NAME.pgid.
peer_start() {
  local name=$1 dir=$2
  shift 2
  setsid timeout -k 5 "$PEER_LIFETIME" "$@" </dev/null >"$dir/$name.log" 2>&1 &
  echo $! >"$dir/$name.pgid"
}

# True while a process of group $1 runs (zombies, which nobody may have reaped yet, do not count).
peer_group_running() {
  local group=$1 file line state pgrp
  for file in /proc/[0-9]*/stat; do
    line=""
    { read -r line || [ -n "$line" ]; } 2>/dev/null <"$file" || continue
    line=${line##*) }          # after the command name: state ppid pgrp ...
    read -r state _ pgrp _ <<<"$line"
    [ "$pgrp" = "$group" ] && [ "$state" != Z ] && return 0
  done
  return 1
}

# Stops the process group recorded for NAME and waits (at most 5 s) until it is gone.
peer_stop() {
  local file="$2/$1.pgid"
  [ -f "$file" ] || return 0
  local pgid
  pgid=$(cat "$file")
  kill -TERM -- "-$pgid" 2>/dev/null || true
  for _ in $(seq 50); do
    peer_group_running "$pgid" || break
    sleep 0.1
  done
  kill -KILL -- "-$pgid" 2>/dev/null || true
  rm -f "$file"
}

# Waits until $1 (a command) succeeds, at most $2 tenths of a second.
peer_wait() {
  local check=$1 tenths=$2
  for _ in $(seq "$tenths"); do
    eval "$check" && return 0
    sleep 0.1
  done
  return 1
}
