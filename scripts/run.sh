#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" app
exec "$top/build/bin/tavio" "$@"
