#!/usr/bin/env bash
# Installs the missing Debian packages of scripts/packages.txt:
#   scripts/setup.sh [GROUP...]    e.g. "run", or "test bench fuzz"; none: every group
# A line "#@ NAME" in the list starts the group NAME.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
list="$here/packages.txt"

# Group name of each header, without a trailing colon.
mapfile -t known < <(awk '/^#@/ { g = $2; sub(/:$/, "", g); print g }' "$list")
groups=("$@")
((${#groups[@]})) || groups=("${known[@]}")
for g in "${groups[@]}"; do
  [[ " ${known[*]} " == *" $g "* ]] || { echo "unknown package group \"$g\"; groups: ${known[*]}" >&2; exit 2; }
done

mapfile -t wanted < <(awk -v want=" ${groups[*]} " '
  /^#@/ { g = $2; sub(/:$/, "", g); next }
  { sub(/#.*/, ""); gsub(/[[:space:]]/, "") }
  $0 != "" && index(want, " " g " ") { print }' "$list")
missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
log=$(mktemp /tmp/tavio-apt-XXXXXX.log)
fail() {
  tail -n 40 "$log" >&2
  echo "Installing the packages failed; the whole log is $log" >&2
  exit 1
}

# apt's machine-readable status ("dlstatus:ID:PERCENT:TEXT", "pmstatus:PKG:PERCENT:TEXT")
# becomes a line per phase and per tenth done.
progress() {
  local kind percent phase="" step shown=-1
  while IFS=: read -r kind _ percent _; do
    case "$kind" in
      dlstatus) [[ "$phase" == download ]] || { phase=download; shown=-1; } ;;
      pmstatus) [[ "$phase" == install ]] || { phase=install; shown=-1; } ;;
      *) continue ;;
    esac
    step=$(( ${percent%%.*} / 10 * 10 ))
    ((step > shown)) || continue
    shown=$step
    if [[ "$phase" == download ]]; then echo "  downloading: $step %"; else echo "  installing: $step %"; fi
  done
}

echo "Installing ${#missing[@]} Debian packages for: ${groups[*]} (apt's log: $log)"
echo "  updating the package lists"
"${sudo[@]}" apt-get update -q >>"$log" 2>&1 || fail
# The status goes to descriptor 3, opened inside the command that sudo starts
# (sudo closes the caller's descriptors above 2) on the pipe; apt's own text goes
# to standard error, which this shell appends to the log.
if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive bash -c \
    'exec 3>&1 1>&2; exec apt-get install -y -q --no-install-recommends -o APT::Status-Fd=3 "$@"' \
    _ "${missing[@]}" 2>>"$log" | progress; then
  fail
fi
echo "  done"
rm -f "$log"
