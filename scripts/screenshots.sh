#!/usr/bin/env bash
# Takes the README's pictures of the studio: runs it against the device simulator on a
# virtual X server (Xvfb), drives it with its keyboard shortcuts (xdotool) and saves
#   docs/images/studio-setup.png     the port set-up dialog
#   docs/images/studio-transfer.png  a finished transfer whose lost blocks were re-sent
#   docs/images/studio-failed.png    a transfer the device refused, with its reason
#   docs/images/studio-german.png    the German interface after a transfer, with its help (F1)
#   docs/images/studio-german-failed.png  a transfer the device refused, worded in German
#   docs/images/studio-values.png    the values page after a read
#   docs/images/studio-network.png   the network page after Check stations, one station absent
#   docs/images/studio-traffic.png   the traffic page after a transfer: its frames decoded, a
#                                    damaged answer in red, a block's frame selected
#   docs/images/studio-small.png     a 2000-block transfer with a re-send in an 800x600 window
# Names given as arguments (setup, transfer, failed, german, german-failed, values, network,
# traffic, small)
# take only those pictures.
# Installs Xvfb, xdotool and ImageMagick when missing. With VELOR_BIN_DIR set it uses the
# executables there and builds nothing; SCREENSHOT_DIR changes where the pictures go.
#
# Every wait is bounded: for the simulator's READY line, for a window of a given title, and
# for the end of a transfer (the studio writes its logs when a transfer ends).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
images=${SCREENSHOT_DIR:-$root/docs/images}
"$root/scripts/setup-deps.sh" xvfb xdotool imagemagick || exit
# shellcheck source=scripts/common.sh
. "$root/scripts/common.sh"
velor_bin velor-nms-studio velor-nms-sim || exit

work=$(mktemp -d /tmp/velor-studio.XXXXXX)
xvfb=""
sim=""
studio=""
main=""
cleanup() {
  stop_process "$studio"; studio=""
  stop_process "$sim"; sim=""
  stop_process "$xvfb"; xvfb=""
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() { echo "screenshots: $*" >&2; exit 1; }
# wanted NAME: the picture NAME is to be taken.
wanted() {
  [ ${#shots[@]} -eq 0 ] && return 0
  local shot
  for shot in "${shots[@]}"; do [ "$shot" = "$1" ] && return 0; done
  return 1
}
shots=("$@")

# The virtual screen; -displayfd picks a free display number and writes it once the server
# accepts connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 number <"$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$number"
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=xcb
mkdir -p "$images"
head -c 60000 /dev/urandom >"$work/firmware.bin"

# start_simulator DIR [faults...]: a simulator on DIR/ports/COM1 that stores into DIR/store.
start_simulator() {
  local dir=$1
  shift
  mkdir -p "$dir/ports" "$dir/store" "$dir/logs"
  "$bin/velor-nms-sim" --port-dir "$dir/ports" --com 1 --store "$dir/store" --baud 115200 "$@" \
    >"$dir/sim.out" 2>"$dir/sim.err" &
  sim=$!
  wait_for_ready "$dir/sim.out" "$sim" || fail "the simulator did not start: $(cat "$dir/sim.err")"
}
# start_studio DIR [arguments...]: the studio on the simulator of DIR, its logs in DIR/logs;
# sets main to the id of its main window once it is shown.
start_studio() {
  local dir=$1
  shift
  VELOR_NMS_PORT_DIR="$dir/ports" VELOR_NMS_LOG_DIR="$dir/logs" \
    "$bin/velor-nms-studio" comport=1 baudrate=115200 "$@" >"$dir/studio.out" 2>"$dir/studio.err" &
  studio=$!
  main=$(window "Velor NMS Studio") || fail "the studio's window did not appear: $(cat "$dir/studio.err")"
  xdotool windowsize --sync "$main" 1100 820 2>/dev/null || xdotool windowsize "$main" 1100 820
}
# window TITLE: prints the id of the visible window whose title begins with TITLE (waits up
# to 20 s for it).
window() {
  local id
  for _ in $(seq 1 200); do
    id=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ -n "$studio" ] && ! kill -0 "$studio" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}
# keys WINDOW KEY...: gives WINDOW the keyboard and types the keys, as a user would.
keys() {
  local id=$1
  shift
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
  xdotool key --clearmodifiers "$@"
}
# transfer_end DIR: waits (up to 60 s) for the studio to write the logs of a transfer, then
# a moment for the window to show its result.
transfer_end() {
  for _ in $(seq 1 600); do
    [ -s "$1/logs/ComLog.txt" ] && { sleep 1; return 0; }
    kill -0 "$studio" 2>/dev/null || fail "the studio ended: $(cat "$1/studio.err")"
    sleep 0.1
  done
  fail "the transfer did not end within 60 s"
}
shoot() {
  import -window "$1" "$images/$2" || fail "could not save $2"
  echo "saved $images/$2"
}
end_run() {
  stop_process "$studio"; studio=""
  stop_process "$sim"; sim=""
}

# 1. The port set-up dialog, opened with Ctrl+P on the simulator's port.
if wanted setup; then
start_simulator "$work/setup"
start_studio "$work/setup"
keys "$main" ctrl+p
dialog=$(window "Port settings") || fail "Ctrl+P opened no \"Port settings\" dialog"
# Test (Alt+T) asks the simulator for its largest block; the answer shows under the form.
keys "$dialog" alt+t
sleep 2
shoot "$dialog" studio-setup.png
end_run
fi

# 2. A transfer with lost blocks: the device acknowledges them but does not keep them on the
# first pass, lists them missing, and the re-send brings them.
if wanted transfer; then
start_simulator "$work/transfer" --lose-blocks 9,10,11,57,120,121,200 --lose-first-pass
start_studio "$work/transfer" "local_filename=$work/firmware.bin"
keys "$main" ctrl+k
sleep 1 # the port opens on the worker; Send file waits for it
keys "$main" ctrl+Return
transfer_end "$work/transfer"
grep -q '^STORED ' "$work/transfer/sim.out" || fail "the simulator stored no file: $(cat "$work/transfer/sim.out")"
shoot "$main" studio-transfer.png
end_run
fi

# 3. A transfer the device refuses: an error answer to the file's announcement.
if wanted failed; then
start_simulator "$work/failed" --error 1.3100=5
start_studio "$work/failed" "local_filename=$work/firmware.bin"
keys "$main" ctrl+k
sleep 1 # the port opens on the worker; Send file waits for it
keys "$main" ctrl+Return
transfer_end "$work/failed"
shoot "$main" studio-failed.png
end_run
fi

# 4. The German interface: a transfer with a re-send, then F1 on the transfer page opens its
# help page beside the window. Both windows are on the picture (there is no window manager:
# the help window is moved beside the main window by hand).
if wanted german; then
start_simulator "$work/german" --lose-blocks 9,10,57 --lose-first-pass
start_studio "$work/german" language=de "local_filename=$work/firmware.bin"
xdotool windowsize --sync "$main" 1000 820 2>/dev/null || xdotool windowsize "$main" 1000 820
keys "$main" ctrl+k
sleep 1 # the port opens on the worker; Send file waits for it
keys "$main" ctrl+Return
transfer_end "$work/german"
keys "$main" F1
help=$(window "Hilfe") || fail "F1 opened no help window"
xdotool windowsize "$help" 590 820
xdotool windowmove --sync "$help" 1005 0 2>/dev/null || xdotool windowmove "$help" 1005 0
sleep 1
import -window root -crop 1600x830+0+0 +repage "$images/studio-german.png" || fail "could not save studio-german.png"
echo "saved $images/studio-german.png"
end_run
fi

# 4b. The German interface after a refused transfer: the result, the device's refusal and
# the exit code in German, from the same typed result the tool prints in English.
if wanted german-failed; then
start_simulator "$work/german-failed" --error 1.3100=5
start_studio "$work/german-failed" language=de "local_filename=$work/firmware.bin"
keys "$main" ctrl+k
sleep 1 # the port opens on the worker; Send file waits for it
keys "$main" ctrl+Return
transfer_end "$work/german-failed"
shoot "$main" studio-german-failed.png
end_run
fi

# 5. The values page: the definitions the simulator writes, opened at start as the last ones
# used, the read that follows Connect, and the filter narrowed to group 2.
if wanted values; then
mkdir -p "$work/values" "$XDG_CONFIG_HOME/velor-nms"
start_simulator "$work/values" --values builtin --write-definitions "$work/values/VelorNMS.ID"
printf '[recent]\ndefinitions=%s\n' "$work/values/VelorNMS.ID" >"$XDG_CONFIG_HOME/velor-nms/studio.ini"
start_studio "$work/values"
keys "$main" alt+v
keys "$main" ctrl+k
sleep 6 # the read of every value, 151 array elements one by one at 115200 bit/s
shoot "$main" studio-values.png
end_run
rm -f "$XDG_CONFIG_HOME/velor-nms/studio.ini"
fi

# 6. The network page: four stations, one of them absent; Check stations marks each.
if wanted network; then
mkdir -p "$work/network" "$XDG_CONFIG_HOME/velor-nms"
start_simulator "$work/network" --absent-stations 300
station() { # ID KIND LABEL X Y ADDRESS
  printf '\t\t<STATION>\n\t\t\t<ID>%s</ID>\n\t\t\t<KIND>%s</KIND>\n\t\t\t<LABEL>%s</LABEL>\n\t\t\t<X>%s</X>\n\t\t\t<Y>%s</Y>\n\t\t\t<ADDRESS>%s</ADDRESS>\n\t\t\t<SUB_UNIT>0</SUB_UNIT>\n\t\t\t<CHECK_STATE>UNKNOWN</CHECK_STATE>\n\t\t\t<CHECK_TEXT></CHECK_TEXT>\n\t\t</STATION>\n' "$@"
}
link() { printf '\t\t<LINK>\n\t\t\t<FROM>%s</FROM>\n\t\t\t<TO>%s</TO>\n\t\t</LINK>\n' "$1" "$2"; }
{
  printf '<VELOR_NETWORK_DRAWING>\n\t<FORMAT_VERSION>1</FORMAT_VERSION>\n\t<STATIONS>\n'
  station 1 HOST "Field laptop" -260 0 0
  station 2 LOCAL_MODEM "Depot" 0 0 0
  station 3 REPEATER "Hill repeater" 260 -120 17
  station 4 REMOTE_MODEM "Pump station" 520 -120 42
  station 5 REMOTE_MODEM "Reservoir" 520 120 300
  printf '\t</STATIONS>\n\t<LINKS>\n'
  link 1 2; link 2 3; link 3 4; link 3 5
  printf '\t</LINKS>\n</VELOR_NETWORK_DRAWING>\n'
} >"$XDG_CONFIG_HOME/velor-nms/network.xml"
start_studio "$work/network" timeout=1
keys "$main" alt+n
keys "$main" ctrl+k
sleep 2 # the port opens on the worker; Check stations waits for it
keys "$main" alt+e
sleep 5 # four questions, one of them waits out its time-out
shoot "$main" studio-network.png
end_run
fi

# 7. The traffic page after a small transfer over a line that damages every 20th answer
# frame: the frames listed (the damaged one in red), and one of them selected, with its
# decode tree and its bytes.
if wanted traffic; then
start_simulator "$work/traffic" --corrupt-every 20
head -c 1500 /dev/urandom >"$work/small.bin"
start_studio "$work/traffic" "local_filename=$work/small.bin" timeout=1
keys "$main" ctrl+k
sleep 1 # the port opens on the worker; Send file waits for it
keys "$main" ctrl+Return
transfer_end "$work/traffic"
keys "$main" alt+i
sleep 1
# The seventh frame of the list, clicked as a user does.
xdotool mousemove --window "$main" 300 260 click 1
sleep 1
shoot "$main" studio-traffic.png
end_run
fi

# 8. The smallest window the studio is made for (800x600) and a file of 2000 blocks with
# some re-sent: every line of the page stays readable, the block map scales to the room.
if wanted small; then
start_simulator "$work/small" --lose-blocks 9,10,1200 --lose-first-pass
head -c 60000 /dev/urandom >"$work/blocks.bin"
start_studio "$work/small" "local_filename=$work/blocks.bin" block_size=30
xdotool windowsize --sync "$main" 800 600 2>/dev/null || xdotool windowsize "$main" 800 600
keys "$main" ctrl+k
sleep 1 # the port opens on the worker; Send file waits for it
keys "$main" ctrl+Return
transfer_end "$work/small"
shoot "$main" studio-small.png
end_run
fi
