#!/bin/sh
# corvasso_help_test.sh PROGRAM: each help switch makes the program open the command-line help
# of its program folder with the desktop's handler (a stand-in here that notes its argument) and
# end with code 0; the sources named with it are not loaded.
set -eu
. "$(dirname "$0")/require-private-settings.sh"  # HOME, XDG_* and CORVASSO_MACHINE_SETTINGS of its own
program=$1
folder=$(cd "$(dirname "$program")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" > "%s/opened.tmp" && mv "%s/opened.tmp" "%s/opened"\n' \
  "$work" "$work" "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

grep -q -- "-divide" "$folder/qxcmd.txt" || { echo "no command-line help in $folder"; exit 1; }

for switch in -h '-?' '/?' /h --help; do
  rm -f "$work/opened"
  code=0
  PATH="$work/bin:$PATH" "$program" "$switch" /d http://127.0.0.1:9/never.mp3 || code=$?
  [ "$code" -eq 0 ] || { echo "$switch: exit code $code"; exit 1; }
  # The handler is started, not waited for: wait for its note (at most 20 s).
  tries=0
  while [ ! -f "$work/opened" ] && [ $tries -lt 200 ]; do sleep 0.1; tries=$((tries + 1)); done
  [ -f "$work/opened" ] || { echo "$switch: the help was not opened"; exit 1; }
  opened=$(cat "$work/opened")
  [ "$opened" = "$folder/qxcmd.txt" ] || { echo "$switch: opened '$opened'"; exit 1; }
done
echo "help switches: ok"
