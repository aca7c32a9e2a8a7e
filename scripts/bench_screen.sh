#!/usr/bin/env bash
# Screen-grab benchmark on a private 1920x1080 Xvfb: ms per grab with the
# pointer, then the CPU time of recording 10 s at 30 fps into a null sink beside
# ffmpeg's x11grab doing the same into -f null. Needs the app build (build/).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench="$top/build/bin/bench_screen_grab"
[[ -x "$bench" ]] || { echo "build first: scripts/build.sh app && cmake --build build" >&2; exit 1; }
work=$(mktemp -d /tmp/tavio-bench-XXXXXX)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
"$bench"
if command -v ffmpeg >/dev/null; then
  /usr/bin/time -f "ffmpeg x11grab: %U s user, %S s system" \
    ffmpeg -hide_banner -loglevel error -f x11grab -framerate 30 -video_size 1920x1080 -i "$DISPLAY" -t 10 -f null -
fi
