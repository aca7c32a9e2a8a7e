#!/usr/bin/env bash
# Builds the window framework, thread and recorder tests with ThreadSanitizer in
# build-tsan/ and runs them with the services they need. Not part of CI: run it
# before finishing work that touches threads.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$top/build-tsan"
jobs=${TAVIO_JOBS:-$(( $(nproc) > 6 ? 6 : $(nproc) ))}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Qt is not built with ThreadSanitizer: its own locks are invisible, so what
# happens inside it alone is left out (scripts/tsan.supp), also in the tools
# the build runs (the icon maker paints on Qt's thread pool). halt_on_error=0 lets
# one run show every report; a report still fails the test.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$top/scripts/tsan.supp:second_deadlock_stack=1:exitcode=66:halt_on_error=0:ignore_noninstrumented_modules=1}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVIO_SANITIZE=OFF -DTAVIO_SANITIZE_THREAD=ON -DTAVIO_BUILD_TESTS=ON -DTAVIO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target tavio_gui_tests tavio_base_tests tavio_video_tests tavio_net_tests \
  tavio_app_controls_tests
# The window framework whole; the base library's thread tests; the recorder's;
# the network camera's reader thread; the effect panels edited while a worker
# pulls frames through their stages.
exec "$top/scripts/with-services.sh" bash -c '
  dir=$1; status=0
  run() {
    echo "== $1 $2"
    "$dir/tests/$1" --gtest_filter="$2" || status=1
  }
  run tavio_gui_tests "*"
  run tavio_base_tests "MainThread*:MainLoopTimer*:LThread*:LSignalObject*:LProcessInterface*"
  run tavio_video_tests "Recorder*:CaptureBuffer*:FrameRateCounter*:SimpleCaptureThread*"
  run tavio_net_tests "IPCameraSource*:IPCameraRecording*"
  run tavio_app_controls_tests "ColourPanel.SlidersMoveWhileAWorkerPullsFrames"
  exit $status' tsan "$dir"
