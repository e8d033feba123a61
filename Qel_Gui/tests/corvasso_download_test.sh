#!/bin/sh
# corvasso_download_test.sh PROGRAM PEERS: the program started with sources on its command line
# ("/d URL ... -o FOLDER -q") loads them once the engine runs, downloads them without the Start
# button into FOLDER and closes itself with code 0; each file equals what nginx on 127.0.0.1
# served.
set -eu
. "$(dirname "$0")/require-private-settings.sh"  # HOME, XDG_* and CORVASSO_MACHINE_SETTINGS of its own
program=$1
peers=$2
work=$(mktemp -d)
cleanup() {
  "$peers/nginx-peer" stop "$work/site" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/site/www"
head -c 900000 /dev/urandom > "$work/site/www/one.bin"
head -c 2500000 /dev/urandom > "$work/site/www/two.mp3"
"$peers/nginx-peer" start "$work/site" >/dev/null
url="http://127.0.0.1:$(cat "$work/site/nginx.port")"

# run NAME FILES...: one program run downloading FILES into its own folder.
run() {
  name=$1; shift
  out="$work/out-$name"
  mkdir -p "$out"
  set --  "$@"
  args=""
  for f in "$@"; do args="$args $url/$f"; done
  code=0
  # shellcheck disable=SC2086
  timeout 120 "$program" /d $args -o "$out" -q || code=$?
  [ "$code" -eq 0 ] || { echo "$name: exit code $code"; exit 1; }
  for f in "$@"; do
    cmp -s "$work/site/www/$f" "$out/$f" || { echo "$name: $f differs or is missing"; ls -la "$out"; exit 1; }
  done
  extra=$(ls "$out" | wc -l)
  [ "$extra" -eq $# ] || { echo "$name: $extra files for $# sources"; ls -la "$out"; exit 1; }
  echo "$name: ok"
}

run one-source one.bin
run two-sources one.bin two.mp3
