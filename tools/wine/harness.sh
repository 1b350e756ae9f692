#!/usr/bin/env bash
# Runs a Windows program under Wine on a virtual display, answers its message boxes and keeps a
# screenshot of each box.
#
#   harness.sh [--prefix DIR] [--artefacts DIR] [--answer 'TITLE=KEY']... [--timeout SECONDS]
#              PROGRAM [ARGUMENTS...]
#
#   --prefix DIR     Wine prefix to use; created when missing, reused when present. Without it a
#                    fresh prefix is made in the artefact folder and removed at the end.
#   --artefacts DIR  where stdout, stderr, exit-code and box-N.png go (default: a new temporary
#                    folder); the folder is printed.
#   --answer T=K     wait for a visible window titled exactly T, screenshot it, focus it and press
#                    key K (xdotool key names: Return, Escape, y, n, ...). Repeatable; in order.
#   --timeout S      how long to wait for each box and for the program's end (default 60).
#   --no-display     no display at all, as on a PC where a deployment tool runs the program: no
#                    virtual display is started and DISPLAY is unset; --answer cannot be used.
#   --winediag       let Wine report into stderr what it could not do for the program, such as a
#                    window it could not create for lack of a display.
#   --background 'EXE ARG...'  start this Windows program (words split at blanks) in the same
#                    session before PROGRAM and leave it running, e.g. to hold a named mutex.
#                    Whether it outlived PROGRAM (given 5 s to end) goes to background-state:
#                    "running" or "ended".
#   --background-from WINPATH  start the background program from this path on C: (copied there,
#                    folders made) instead of from C:\odd-harness\, e.g. as a product's image.
#
# The program is copied to C:\odd-harness\ and started from there by a batch file that records
# the exit code as Windows reports it (the exit status of `wine` itself says 0 for a killed
# process). The harness fails when a box does not appear or the program does not end in time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-prefix.sh"

prefix=""
artefacts=""
timeout=60
answers=()
background=""
background_from=""
no_display=0
winediag=0
while (($#)); do
  case "$1" in
    --no-display) no_display=1; shift ;;
    --winediag) winediag=1; shift ;;
    --background) background=$2; shift 2 ;;
    --background-from) background_from=$2; shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --artefacts) artefacts=$2; shift 2 ;;
    --answer) answers+=("$2"); shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "harness: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
(($#)) || { echo "usage: harness.sh [options] PROGRAM [ARGUMENTS...]" >&2; exit 2; }
program=$1
shift
if ((no_display)) && ((${#answers[@]})); then
  echo "harness: --answer needs a display" >&2
  exit 2
fi
[[ -f $program ]] || { echo "harness: no program at $program" >&2; exit 2; }

if [[ -z $artefacts ]]; then
  artefacts=$(mktemp -d /tmp/odd-wine-harness.XXXXXX)
fi
mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
rm -f "$artefacts"/stdout "$artefacts"/stderr "$artefacts"/exit-code "$artefacts"/box-*.png
own_prefix=0
if [[ -z $prefix ]]; then
  prefix="$artefacts/prefix"
  own_prefix=1
fi
mkdir -p "$(dirname "$prefix")"
prefix="$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")"
echo "artefacts: $artefacts"

xvfb_pid=""
session_started=0
cleanup() {
  if ((session_started)); then odd_wine_stop_session; fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if ((own_prefix)); then rm -rf "$prefix" "$prefix.lock"; fi
}
trap cleanup EXIT

odd_wine_use_prefix "$prefix"
if ((winediag)); then export WINEDEBUG=-all,err+winediag; fi
started=$SECONDS
odd_wine_ensure_prefix
echo "prefix: $prefix (ready after $((SECONDS - started)) s)"

# A display of our own: the first number without a lock or socket whose server then comes up.
start_display() {
  local number
  for number in $(seq 90 250); do
    [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] && continue
    Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >"$artefacts/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local tries
    for tries in $(seq 50); do
      if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
      if DISPLAY=":$number" xdotool getdisplaygeometry >/dev/null 2>&1; then
        export DISPLAY=":$number"
        return 0
      fi
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  echo "harness: no virtual display could be started" >&2
  return 1
}
if ((no_display)); then
  unset DISPLAY
  echo "display: none"
else
  start_display
  echo "display: $DISPLAY"
fi

# The helpers of a session left from before would not know this display.
odd_wine_stop_session
session_started=1
odd_wine_start_session
# Without a window manager on the display, Wine draws the title bars itself only for windows it
# does not hand to one; so the screenshots show each box's title.
if [[ ! -f $prefix/.odd-unmanaged-windows ]]; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  touch "$prefix/.odd-unmanaged-windows"
fi

stage="$WINEPREFIX/drive_c/odd-harness"
rm -rf "$stage"
mkdir -p "$stage"
name=$(basename "$program")
cp "$program" "$stage/$name"
# The arguments reach the batch file through Wine's own conversion of the command line (the
# batch file's text itself would be read in the OEM code page); cmd must not see its own
# operators in them.
for argument in "$@"; do
  if [[ $argument == *[\"%\&\|\<\>^]* ]]; then
    echo "harness: the argument '$argument' holds a character cmd would interpret" >&2
    exit 2
  fi
done
{
  printf '@echo off\r\n'
  printf '"C:\\odd-harness\\%s" %%*\r\n' "$name"
  printf 'echo %%errorlevel%% >"C:\\odd-harness\\exit-code.txt"\r\n'
} >"$stage/run.cmd"

if [[ -n $background ]]; then
  read -r -a background_words <<<"$background"
  background_path="C:\\odd-harness\\$(basename "${background_words[0]}")"
  if [[ -n $background_from ]]; then
    [[ $background_from == [Cc]:\\* ]] || { echo "harness: $background_from is not on C:" >&2; exit 2; }
    background_path=$background_from
  fi
  background_unix="$WINEPREFIX/drive_c/$(printf '%s' "${background_path:3}" | tr '\\' /)"
  mkdir -p "$(dirname "$background_unix")"
  cp "${background_words[0]}" "$background_unix"
  wine "$background_path" "${background_words[@]:1}" </dev/null \
    >"$artefacts/background-stdout" 2>&1 &
  background_pid=$!
  # Until it has said what it holds, the program under test must not start.
  for _ in $(seq 100); do
    [[ -s $artefacts/background-stdout ]] && break
    sleep 0.1
  done
  echo "background: ${background_words[*]}: $(head -1 "$artefacts/background-stdout")"
fi

wine cmd /c 'C:\odd-harness\run.cmd' "$@" </dev/null >"$artefacts/stdout" 2>"$artefacts/stderr" &
wine_pid=$!

failed=0
box=0
for answer in "${answers[@]}"; do
  box=$((box + 1))
  title=${answer%=*}
  key=${answer##*=}
  pattern="^$(printf '%s' "$title" | sed 's/[][\.*^$(){}?+|/]/\\&/g')\$"
  window=$(timeout "$timeout" xdotool search --sync --onlyvisible --name "$pattern" 2>/dev/null |
    head -1) || true
  if [[ -z $window ]]; then
    echo "box $box: no window titled '$title' within $timeout s" >&2
    failed=1
    break
  fi
  sleep 0.5  # let the box finish painting
  import -display "$DISPLAY" -window root "$artefacts/box-$box.png"
  xdotool windowfocus --sync "$window"
  xdotool key "$key"
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$pattern" 2>/dev/null | grep -qx "$window" || break
    sleep 0.1
  done
  echo "box $box: '$title' answered with $key, screenshot $artefacts/box-$box.png"
done

ended=0
for _ in $(seq $((timeout * 10))); do
  if ! kill -0 "$wine_pid" 2>/dev/null; then ended=1; break; fi
  sleep 0.1
done
if ((ended)); then
  wait "$wine_pid" || true
else
  echo "harness: the program did not end within $timeout s" >&2
  failed=1
fi

if [[ -n $background ]]; then
  state=running
  for _ in $(seq 50); do
    if ! kill -0 "$background_pid" 2>/dev/null; then state=ended; break; fi
    sleep 0.1
  done
  echo "$state" >"$artefacts/background-state"
  echo "background: $state"
fi

if [[ -f $stage/exit-code.txt ]]; then
  read -r code _ <"$stage/exit-code.txt" || true
  printf '%s\n' "${code//$'\r'/}" >"$artefacts/exit-code"
  echo "exit code: $(cat "$artefacts/exit-code")"
else
  echo "harness: no exit code was recorded" >&2
  failed=1
fi
exit "$failed"
