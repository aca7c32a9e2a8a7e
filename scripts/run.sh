#!/usr/bin/env bash
# Installs what building and running need, builds the application and starts it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh" run
"$top/scripts/build.sh" app
exec "$top/build/bin/tavio" "$@"
