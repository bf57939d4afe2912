#!/bin/sh
# mirvak render to a video through ffmpeg, end to end: an .mp4 and a .gif of the
# demo, each checked by ffprobe for its frame count and frame size. Exit 77
# (skipped) when ffmpeg or ffprobe is missing. Arguments: the mirvak binary, the
# source tree.
set -u
mirvak=$1
src=$2
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool not found (package ffmpeg): skipped"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export MIRVAK_HOME="$dir"
fail() { echo "check_render_video: $*"; exit 1; }

for ext in mp4 gif; do
  # Log lines echoed (no -q) into a file: no progress line may reach it.
  "$mirvak" render "$src/demo/demo.lws" --out "$dir/movie.$ext" --frames 7 --size 160x120 2> "$dir/err.txt" \
    || { cat "$dir/err.txt"; fail "render to .$ext failed"; }
  [ -s "$dir/movie.$ext" ] || fail "movie.$ext was not written"
  got=$(ffprobe -v error -count_frames -select_streams v:0 \
          -show_entries stream=nb_read_frames,width,height -of csv=p=0 "$dir/movie.$ext")
  [ "$got" = "160,120,7" ] || fail "movie.$ext: ffprobe says '$got' (width,height,frames), expected 160,120,7"
  ! grep -q "$(printf '\r')" "$dir/err.txt" || fail "a progress line was written to a file"
done
exit 0
