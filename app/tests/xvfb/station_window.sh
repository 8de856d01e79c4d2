#!/usr/bin/env bash
# The whole station on an X server of its own (Xvfb), driven like an
# operator with xdotool and photographed with ImageMagick's import:
#   - the station starts to its main window with the engine in-process,
#     connects and loads (the title takes the engine's version, the
#     "Reconnecting..." dialog and its dimming are gone);
#   - the status bar and the button bar are drawn;
#   - each of the five views opens on a click of its button, and each shows
#     something different;
#   - the waterfall item is found and hooked up ("contentView is null" is
#     not printed), and the waterfall window draws its scale and markers;
#   - the messages, waterfall and operator-log windows open on a click, the
#     operator audio controls on Ctrl+A, and each closes on Ctrl+W or Escape;
#   - closing the main window asks "Exit TAVREL?", and Ok ends the process.
# Screenshots stay in the folder given (the build folder), one per view.
#
#   station_window.sh TAVREL_EXE SHOT_DIR
set -euo pipefail

APP=$1
SHOTS=$2
CONVERT=/usr/bin/convert
IMPORT=/usr/bin/import
mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png

work=$(mktemp -d -t tavrel-xvfb-XXXXXX)
# The QML's console lines (kept with -verbose) are in the engine's log, which
# turns over into debug.log.0 to .3 as it grows.
log_dir="$work/data/tavrel.app/db_1_2xvfb"
logged() { grep -qs -- "$1" "$log_dir"/debug.log*; }
xvfb_pid=""
app_pid=""
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- station output ---" >&2
  cat "$work/out.txt" >&2 || true
  echo "--- end of its log ---" >&2
  tail -n 60 "$log_dir/debug.log" >&2 || true
  exit 1
}

# Polls `cmd` every 100 ms for up to `secs` seconds.
wait_until() {
  local secs=$1
  shift
  local tick
  for ((tick = 0; tick < secs * 10; tick++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

source "$(dirname "$0")/xvfb_start.sh"
xvfb_start "$work" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software \
  "$APP" -port 0 -profile xvfb -verbose >"$work/out.txt" 2>&1 &
app_pid=$!

main_window() { xdotool search --onlyvisible --name '^TAVREL [0-9][0-9.]*$' 2>/dev/null | head -n1; }
has_main_window() { [ -n "$(main_window)" ]; }
wait_until 60 has_main_window || fail "no main window titled with the engine's version"
wid=$(main_window)
loaded() { logged "missed call beep duration set to"; }
wait_until 30 loaded || fail "the load did not run"
logged "established control connection, loading configuration" ||
  fail "no connection line"
# The waterfall item was found in the QML and hooked to the bridge.
! grep -q "contentView is null" "$work/out.txt" || fail "the waterfall item was not found"
# Every operation the QML calls exists on the real bridge.
! grep -q "the bridge has no operation" "$work/out.txt" ||
  fail "$(grep -m1 "the bridge has no operation" "$work/out.txt")"

eval "$(xdotool getwindowgeometry --shell "$wid")"
echo "main window $wid at $X,$Y size ${WIDTH}x$HEIGHT on $DISPLAY"
[ "$WIDTH" -eq 640 ] && [ "$HEIGHT" -eq 580 ] || fail "main window is ${WIDTH}x$HEIGHT"

shot() { "$IMPORT" -window "$1" "$SHOTS/$2.png"; }
pixel() { "$CONVERT" "$SHOTS/$1.png" -format "%[hex:p{$2,$3}]" info:; }
colours() { "$CONVERT" "$SHOTS/$1.png" -crop "$2" +repage -format %k info:; }

# Let the window draw after the load, then check it.
sleep 0.5
shot "$wid" main
# The page area is the light background, not dimmed by the connection dialog.
[ "$(pixel main 6 300)" = "FAFAFA" ] || fail "page area is $(pixel main 6 300), dimmed or not drawn"
# The status bar (top 20 rows) and the button bar (bottom 62) carry text and icons.
[ "$(colours main 640x20+0+0)" -gt 4 ] || fail "the status bar is blank"
[ "$(colours main 640x62+0+518)" -gt 4 ] || fail "the button bar is blank"

click_button() {  # column 0..7 of the button bar
  local x=$(((2 * $1 + 1) * WIDTH / 16))
  local y=$((HEIGHT - 31))
  xdotool mousemove --window "$wid" --sync "$x" "$y" click 1
  sleep 0.4
}

# The page area below the status bar, as a checksum of its pixels.
page_sum() { "$CONVERT" "$SHOTS/$1.png" -crop 640x498+0+20 +repage rgb:- | md5sum | cut -d' ' -f1; }

names=(radio recents directory keypad settings)
sums=()
previous=$(page_sum main)
for i in 0 1 2 3 4; do
  click_button "$i"
  # The radio view is already shown; every other click changes the page,
  # which may take a moment to draw on a busy machine.
  changed() {
    shot "$wid" "area-${names[$i]}"
    [ "$i" -eq 0 ] || [ "$(page_sum "area-${names[$i]}")" != "$previous" ]
  }
  wait_until 10 changed || fail "the ${names[$i]} view did not open on a click"
  previous=$(page_sum "area-${names[$i]}")
  sums+=("$previous")
done
distinct=$(printf '%s\n' "${sums[@]}" | sort -u | wc -l)
[ "$distinct" -eq 5 ] || fail "the five views do not all differ ($distinct distinct)"

# The settings list (shown last) opens its first page, the station page, on
# a click; Backspace goes back to the list.
list_sum=$previous
xdotool mousemove --window "$wid" --sync 200 90 click 1
# (The row shows its highlight first: the page is open once two pictures a
# moment apart agree and differ from the list.)
station_open() {
  shot "$wid" settings-station-1
  sleep 0.3
  shot "$wid" settings-station
  local s
  s=$(page_sum settings-station)
  [ "$s" != "$list_sum" ] && [ "$s" = "$(page_sum settings-station-1)" ]
}
wait_until 10 station_open || fail "the station settings page did not open on a click"
xdotool windowfocus --sync "$wid" key --clearmodifiers BackSpace
list_back() { shot "$wid" "settings-back"; [ "$(page_sum settings-back)" = "$list_sum" ]; }
wait_until 10 list_back || fail "Backspace did not go back to the settings list"

open_window() {  # column (or a key on the main window), title, screenshot name, closing key
  local col=$1 title=$2 name=$3 key=$4 w
  if [[ "$col" =~ ^[0-9]+$ ]]; then
    click_button "$col"
  else
    xdotool windowfocus --sync "$wid" key --clearmodifiers "$col"
  fi
  find_it() { xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1; }
  found() { [ -n "$(find_it)" ]; }
  wait_until 10 found || true
  w=$(find_it)
  [ -n "$w" ] || fail "no window \"$title\" after a click"
  sleep 0.3
  shot "$w" "window-$name"
  xdotool windowfocus --sync "$w" key --clearmodifiers "$key"
  gone() { [ -z "$(find_it)" ]; }
  wait_until 10 gone || fail "\"$title\" did not close on $key"
}
open_window 5 "TAVREL  Messaging" messages ctrl+w
open_window 6 "TAVREL  Waterfall" waterfall Escape
# The waterfall window draws its scale, tone markers and panel over black.
[ "$(colours window-waterfall 640x80+0+0)" -gt 2 ] || fail "the waterfall window shows no scale"
open_window 7 "TAVREL  Operator Log" log-entries ctrl+w
open_window ctrl+a "TAVREL  Operator Audio Controls" audio-controls Escape

# Closing the main window asks first; Ok ends the station.
xdotool windowfocus --sync "$wid" key --clearmodifiers ctrl+w
exit_dialog() { xdotool search --onlyvisible --name '^Exit TAVREL\?$' 2>/dev/null | head -n1; }
has_exit_dialog() { [ -n "$(exit_dialog)" ]; }
wait_until 10 has_exit_dialog || fail "no exit confirmation"
did=$(exit_dialog)
sleep 0.3
shot "$did" exit-dialog
eval "$(xdotool getwindowgeometry --shell "$did")"
# Ok is the rightmost button along the bottom edge.
xdotool mousemove --window "$did" --sync $((WIDTH - 16 - 20)) $((HEIGHT - 16 - 12)) click 1
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_until 30 ended || fail "the station did not end after Ok"
wait "$app_pid" && status=0 || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the station ended with status $status"
grep -q "tavrel stopped" "$work/out.txt" || fail "no clean stop"
echo "screenshots in $SHOTS:"
ls "$SHOTS"
echo "station window: all checks passed"
