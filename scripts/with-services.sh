#!/usr/bin/env bash
# Runs a command with the services that labelled tests need, private to this run:
# Xvfb on a free display with a window manager, PulseAudio with a null sink (its
# monitor records what is played) and a session bus. Everything started here is stopped afterwards.
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 command [args...]" >&2; exit 2; }

work=$(mktemp -d /tmp/tavio-services-XXXXXX)
xvfb_pid=""
wm_pid=""
pulse_pid=""
cleanup() {
  [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# Xvfb chooses a free display itself and writes its number to the given descriptor.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset XAUTHORITY WAYLAND_DISPLAY

# A small window manager, so frames, activation and focus are real. It is
# ready once it names its check window on the root window.
mkdir -p "$work/wm"
HOME="$work/wm" XDG_CONFIG_HOME="$work/wm" XDG_CACHE_HOME="$work/wm" XDG_DATA_HOME="$work/wm" \
  openbox --sm-disable >"$work/wm/log" 2>&1 &
wm_pid=$!
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 20 wm_ready || { cat "$work/wm/log" >&2; echo "the window manager did not start" >&2; exit 1; }

# A private PulseAudio: own runtime folder and socket, a null sink as default.
mkdir -p "$work/pulse"
cat >"$work/pulse/default.pa" <<PA
load-module module-null-sink sink_name=tavio_null sink_properties=device.description=TavioNull
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
set-default-sink tavio_null
set-default-source tavio_null.monitor
PA
# Off any session bus already around: a second server there (a desktop's, or
# that of another private set) holds the name it claims, and it would not start.
HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" XDG_CONFIG_HOME="$work/pulse" \
  env -u DBUS_SESSION_BUS_ADDRESS pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F "$work/pulse/default.pa" \
  --log-target=file:"$work/pulse/log" >/dev/null 2>&1 &
pulse_pid=$!
export PULSE_SERVER="unix:$work/pulse/native"
wait_for 20 pactl info || { cat "$work/pulse/log" >&2 || true; echo "PulseAudio did not start" >&2; exit 1; }

# The command runs on a private session bus that ends with it.
set +e
dbus-run-session -- "$@"
status=$?
set -e
exit $status
