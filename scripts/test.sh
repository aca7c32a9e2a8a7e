#!/usr/bin/env bash
# Installs every package group of scripts/packages.txt, builds the sanitized test tree and runs every test
# with the services it needs (Xvfb, PulseAudio, a session bus).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" test
# The toolchain's sanitizer reads a dynamic thread-local block by the layout of an old C library when its
# address happens to fit it, and the leak tracer then crashes at exit (signal 11 at a small address): off.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}
# A hung test fails after 15 minutes, its stacks printed first; tests that run many in one process set a
# TIMEOUT of their own.
export TAVIO_TEST_TIMEOUT=900
exec "$top/scripts/with-services.sh" \
  ctest --test-dir "$top/build-test" --output-on-failure --no-tests=error --timeout "$TAVIO_TEST_TIMEOUT" \
  -j "$(nproc)" "$@"
