#!/usr/bin/env bash
# Configures and builds one build tree: "app" (build/) or "test" (build-test/, with sanitizers).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-app}
case "$mode" in
  app)  dir="$top/build";      flags=(-DTAVIO_SANITIZE=OFF -DTAVIO_BUILD_TESTS=OFF) ;;
  # The benchmarks are built with the application, where they are run. Line tables are all the
  # sanitizers' and a hang's stacks need: a sixth less time to compile than full debugging data.
  test) dir="$top/build-test"
        flags=(-DTAVIO_SANITIZE=ON -DTAVIO_BUILD_TESTS=ON -DTAVIO_BUILD_BENCH=OFF
               "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  *) echo "usage: $0 [app|test]" >&2; exit 2 ;;
esac
jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths relative to the checkout, so clones and worktrees share the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
