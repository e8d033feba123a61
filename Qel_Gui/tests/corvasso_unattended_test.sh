#!/bin/sh
# corvasso_unattended_test.sh PROGRAM PEERS: unattended runs ("-q") of the program on a private X
# server end by themselves, show no box (what a box would say comes on standard error), and end
# with status 0 when every source was done or skipped by rule, else 1:
#   - an "-o" folder that does not exist is created, and the download lands in it (0);
#   - an unreachable URL (1), an "-o" folder whose parent is missing (1), a URL too long for a
#     source (1), "-skip" over an output that exists (0, the file left as it was);
# and without a display the program says so (1), while "-h" prints the command file to a
# terminal (0).
# A box would block the program until the time-out below; the time-out only guards the test.
set -eu
. "$(dirname "$0")/require-private-settings.sh"  # HOME, XDG_* and CORVASSO_MACHINE_SETTINGS of its own
program=$1
peers=$2
folder=$(cd "$(dirname "$program")" && pwd)
work=$(mktemp -d)
cleanup() {
  "$peers/nginx-peer" stop "$work/site" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/site/www"
head -c 300000 /dev/urandom > "$work/site/www/one.bin"
"$peers/nginx-peer" start "$work/site" >/dev/null
url="http://127.0.0.1:$(cat "$work/site/nginx.port")"
failures=0

# run NAME EXPECTED-STATUS ARGS...: one unattended run; its standard error is kept in
# $work/NAME.err.
run() {
  name=$1; expected=$2; shift 2
  code=0
  timeout 90 "$program" "$@" -q > "$work/$name.out" 2> "$work/$name.err" || code=$?
  if [ "$code" -ne "$expected" ]; then
    echo "$name: exit status $code, expected $expected"; sed 's/^/    /' "$work/$name.err"
    failures=$((failures + 1))
    return 1
  fi
  return 0
}
# said NAME TEXT: the run's standard error holds TEXT.
said() {
  grep -qF -- "$2" "$work/$1.err" || { echo "$1: standard error does not say '$2':"; sed 's/^/    /' "$work/$1.err"; failures=$((failures + 1)); }
}

if run new-folder 0 /d "$url/one.bin" -o "$work/new-folder"; then
  cmp -s "$work/site/www/one.bin" "$work/new-folder/one.bin" || { echo "new-folder: the download differs or is missing"; failures=$((failures + 1)); }
  echo "new-folder: ok"
fi

# Nothing listens on port 9 of the loopback: the connection is refused at once.
if run unreachable 1 /d "http://127.0.0.1:9/none.mp3" -o "$work/out-unreachable"; then
  said unreachable "Failure in loading the URL(http://127.0.0.1:9/none.mp3)"
  echo "unreachable: ok"
fi

if run no-parent 1 /d "$url/one.bin" -o "$work/missing/parent/out"; then
  said no-parent "cannot be created"
  [ ! -e "$work/missing" ] || { echo "no-parent: folders were made"; failures=$((failures + 1)); }
  echo "no-parent: ok"
fi

long="$url/$(head -c 9000 /dev/zero | tr '\0' 'a').bin"
if run too-long 1 /d "$long" -o "$work/out-long"; then
  said too-long "is too long"
  echo "too-long: ok"
fi

mkdir -p "$work/out-skip"
printf 'kept as it was\n' > "$work/out-skip/one.bin"
head -c 4000 /dev/urandom >> "$work/out-skip/one.bin"
before=$(sha256sum < "$work/out-skip/one.bin")
if run skip 0 /d "$url/one.bin" -o "$work/out-skip" -skip; then
  [ "$(sha256sum < "$work/out-skip/one.bin")" = "$before" ] || { echo "skip: the existing output was changed"; failures=$((failures + 1)); }
  echo "skip: ok"
fi

# Without a display: a plain run says why it cannot start; the help goes to a terminal.
code=0
env -u DISPLAY -u WAYLAND_DISPLAY "$program" /d "$url/one.bin" -q > "$work/nodisplay.out" 2> "$work/nodisplay.err" || code=$?
if [ "$code" -ne 1 ] || ! grep -q "needs a graphical display" "$work/nodisplay.err"; then
  echo "no display: exit status $code"; sed 's/^/    /' "$work/nodisplay.err"; failures=$((failures + 1))
else
  echo "no display: ok"
fi
code=0
env -u DISPLAY -u WAYLAND_DISPLAY script -qec "'$program' -h" /dev/null > "$work/help.out" 2>&1 || code=$?
if [ "$code" -ne 0 ] || ! tr -d '\r' < "$work/help.out" | grep -qF -- "$(sed -n 1p "$folder/qxcmd.txt")" ||
   ! tr -d '\r' < "$work/help.out" | grep -qF -- "-divide MODE [NUMBER]"; then
  echo "help without a display: exit status $code"; sed 's/^/    /' "$work/help.out"; failures=$((failures + 1))
else
  echo "help without a display: ok"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "unattended runs: ok"
