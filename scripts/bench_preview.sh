#!/usr/bin/env bash
# Preview benchmark on a private 1920x1080 Xvfb: frames shown per second and
# CPU per shown frame for each renderer, and the ring copy beside memcpy.
# Needs the app build (build/).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench="$top/build/bin/bench_preview"
[[ -x "$bench" ]] || { echo "build first: scripts/build.sh app && cmake --build build" >&2; exit 1; }
work=$(mktemp -d /tmp/tavio-bench-XXXXXX)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
# Settings go to a private folder, not the user's.
export XDG_CONFIG_HOME="$work/config"
"$bench" "$@"
