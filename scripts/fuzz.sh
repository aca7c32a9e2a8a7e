#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang into build-fuzz/ and runs
# each for a bounded time: scripts/fuzz.sh [SECONDS] [NAME...] (default 30 s, every
# target; NAME is a target without "_fuzz", e.g. "bmp"; 0 s builds only). FUZZ_JOBS=N
# runs N at once.
# Separate from the CMake build, which uses GCC and never needs clang.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
shift || true
only=("$@")
out="$top/build-fuzz"
mkdir -p "$out/obj"
# One build at a time when several runs share the build folder.
exec 9>"$out/build.lock"
flock 9
command -v clang++ >/dev/null || { echo "clang++ is missing: scripts/setup.sh fuzz" >&2; exit 1; }

image_pkgs=(libjpeg libpng libtiff-4 libopenjp2 libraw_r)
flags=(-std=c++20 -O1 -g -fPIC -I"$top" -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer $(pkg-config --cflags Qt6Core Qt6DBus libsecret-1 libzip "${image_pkgs[@]}"))
# LibRaw names GCC's OpenMP flag; its run-time library is what it needs.
libs=($(pkg-config --libs Qt6Core Qt6DBus libsecret-1 libzip "${image_pkgs[@]}" | sed 's/-fopenmp/-lgomp/') -lpthread -ldl)

# The base and image libraries once, instrumented for coverage.
objs=()
for src in "$top"/base/gen/*.cpp "$top"/base/unix/*.cpp "$top"/base/linux/*.cpp "$top"/image/*.cpp \
           "$top"/image/codecs/*.cpp; do
  # The session-bus power layer needs Qt's moc and nothing a reader calls.
  [[ "$src" == */base/linux/power.cpp ]] && continue
  rel=${src#"$top"/}
  obj="$out/obj/${rel//\//_}"
  obj="${obj%.cpp}.o"
  # Headers change templates too: rebuild when any header is newer.
  if [[ ! -f "$obj" || "$src" -nt "$obj" || -n $(find "$top/base" "$top/image" -name '*.h' -newer "$obj" -print -quit) ]]; then
    clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj"
  fi
  objs+=("$obj")
done

# Targets that need more of the program than base/ and image/: the sources
# they link, and the pkg-config modules for their headers. The FFmpeg binding
# loads FFmpeg at run time, so only its headers are needed.
declare -A extra_srcs=([ffmpegsource]="video/videosource.cpp video/videoformat.cpp video/subtitle.cpp
  sound/soundsource.cpp sound/soundsample.cpp sound/soundtime.cpp sound/sdf.cpp
  encode/ffmpegsource.cpp encode/ffmpegsourcesound.cpp encode/ffmpeg/ffmpeg.cpp encode/ffmpeg/ffmpegids.cpp"
  [ipcamera]="video/ipcamerastream.cpp" [url]="net/httpurl.cpp net/ipsocket.cpp"
  [mp3source]="sound/mp3source.cpp sound/mp3decode.cpp sound/mp3tables.cpp sound/soundsource.cpp
  sound/soundsample.cpp sound/soundtime.cpp sound/sdf.cpp"
  [json]="net/json.cpp"
  [wavfile]="sound/wavfile.cpp sound/soundsource.cpp sound/soundsample.cpp sound/soundtime.cpp sound/sdf.cpp"
  [httpresponse]="net/httpsrequest.cpp net/sslsocket.cpp net/openssl/sslbinding.cpp net/httpurl.cpp net/ipsocket.cpp"
  [photoreply]="net/flickr.cpp net/sharingconfig.cpp net/httpsrequest.cpp net/sslsocket.cpp net/openssl/sslbinding.cpp
  net/httpurl.cpp net/ipsocket.cpp"
  [signinparse]="net/youtube.cpp net/facebook.cpp net/sharingconfig.cpp net/json.cpp net/httpsrequest.cpp
  net/sslsocket.cpp net/openssl/sslbinding.cpp net/httpurl.cpp net/ipsocket.cpp"
  [socialreply]="net/youtube.cpp net/facebook.cpp net/sharingconfig.cpp net/json.cpp net/httpsrequest.cpp
  net/sslsocket.cpp net/openssl/sslbinding.cpp net/httpurl.cpp net/ipsocket.cpp"
  [xpcdict]="helpers/dbus/xpcdictionary.cpp helpers/xpcdata.cpp" [argmate]="app/argmatetext.cpp"
  [command]="gui/commandline.cpp app/argmatetext.cpp"
  [recordingslog]="app/recordingslog.cpp encode/videooutputsettings.cpp encode/ffmpeg/ffmpeg.cpp encode/ffmpeg/ffmpegids.cpp")
declare -A extra_pkgs=([argmate]="" [command]="" [recordingslog]="libavutil libswscale libavcodec libavformat libswresample" [xpcdict]="" [ffmpegsource]="libavutil libswscale libavcodec libavformat libswresample" [ipcamera]="" [url]="" [json]="" [httpresponse]="" [wavfile]=""
  [photoreply]="" [signinparse]="" [socialreply]="")

extra_objects() {
  local rel src obj
  extra=()
  for rel in $1; do
    src="$top/$rel"
    obj="$out/obj/${rel//\//_}"
    obj="${obj%.cpp}.o"
    if [[ ! -f "$obj" || "$src" -nt "$obj" ||
          -n $(find "$top/base" "$top/image" "$top/video" "$top/sound" "$top/encode" "$top/net" "$top/helpers" "$top/app" "$top/gui" \
            -name '*.h' -newer "$obj" -print -quit) ]]; then
      clang++ "${flags[@]}" "${extra_cflags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj"
    fi
    extra+=("$obj")
  done
}

# Build every chosen target first, then run them, FUZZ_JOBS at a time (default 1).
jobs=${FUZZ_JOBS:-1}
names=()
for target in "$top"/fuzz/*_fuzz.cpp; do
  name=$(basename "$target" .cpp)
  corpus_name=${name%_fuzz}
  if ((${#only[@]})) && [[ ! " ${only[*]} " == *" $corpus_name "* ]]; then continue; fi
  extra=()
  extra_cflags=()
  if [[ -n "${extra_srcs[$corpus_name]:-}" ]]; then
    if [[ -n "${extra_pkgs[$corpus_name]:-}" ]]; then
      extra_cflags=($(pkg-config --cflags ${extra_pkgs[$corpus_name]}))
    fi
    extra_objects "${extra_srcs[$corpus_name]}"
  fi
  clang++ "${flags[@]}" "${extra_cflags[@]}" -fsanitize=fuzzer "$target" "${objs[@]}" "${extra[@]}" "${libs[@]}" \
    -o "$out/$name"
  names+=("$name")
done

flock -u 9
# 0 seconds: build only.
((seconds > 0)) || exit 0

run_one() {
  local name=$1 corpus_name=${1%_fuzz}
  # New inputs go to a working corpus in the build folder; the seeds stay as they are.
  local work="$out/corpus/$corpus_name"
  # Seeds: those kept under fuzz/corpus/, and those a target makes with the
  # program's own writers when it starts (TAVIO_FUZZ_SEEDS, an empty folder the first time).
  local seeds=() made="$out/seeds/$corpus_name"
  [[ -d "$top/fuzz/corpus/$corpus_name" ]] && seeds+=("$top/fuzz/corpus/$corpus_name")
  mkdir -p "$work" "$out/artifacts/$corpus_name" "$made"
  if ! TAVIO_FUZZ_SEEDS="$made" ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
      "$out/$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/artifacts/$corpus_name/" "$work" "$made" "${seeds[@]}" \
      2>"$out/$name.log"; then
    echo "!! $name found a fault: see $out/$name.log and $out/artifacts/$corpus_name/"
    return 1
  fi
  # libFuzzer's closing line: runs, coverage and executions per second.
  echo "== $name ${seconds}s: $(grep -E '^#[0-9]+' "$out/$name.log" | tail -n 1)"
}

status=0
running=0
for name in "${names[@]}"; do
  if ((running >= jobs)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
