#!/bin/sh
# mirvak render end to end: numbered PNG and TGA files of the demo, and the
# refusals of bad arguments. Arguments: the mirvak binary, the source tree.
set -u
mirvak=$1
src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export MIRVAK_HOME="$dir"
cd "$dir" || exit 1
fail() { echo "check_render_command: $*"; exit 1; }

"$mirvak" -q render "$src/demo/demo.lws" --out "$dir/f_%03d.png" --frames 3 --size 160x120 --stats > stats.txt \
  || fail "render of the demo failed"
for n in 000 001 002; do
  head -c 8 "$dir/f_$n.png" | od -An -tx1 | grep -q '89 50 4e 47' || fail "f_$n.png is not a PNG"
done
grep -q 'frames per second' stats.txt || fail "--stats printed no summary"
"$mirvak" -q render "$src/demo/demo.lws" --out "$dir/new/folder/one.tga" --at 0.5 --size 160x120 --bilinear \
  || fail "TGA render failed"
[ "$(wc -c < "$dir/new/folder/one.tga")" -eq $((18 + 160 * 120 * 3)) ] || fail "one.tga has the wrong size"

# On a terminal a progress line is drawn in place and erased at the end; not with -q.
if command -v script >/dev/null 2>&1; then
  run="$mirvak render $src/demo/demo.lws --out $dir/t_%d.png --frames 5 --size 160x120"
  script -qec "$run" /dev/null < /dev/null > tty.txt || fail "render on a terminal failed"
  grep -q 'frame 5/5 .* fps .* left' tty.txt || fail "no progress line on a terminal"
  esc=$(printf '\033')
  # Carriage returns as line ends: what follows the last progress line must erase it.
  tr '\r' '\n' < tty.txt | grep -A1 'frame 5/5' | tail -n 1 | grep -q "^${esc}\[K" \
    || fail "the progress line was not erased"
  script -qec "$mirvak -q render $src/demo/demo.lws --out $dir/t_%d.png --frames 5 --size 160x120" /dev/null \
    < /dev/null > quiet.txt || fail "quiet render on a terminal failed"
  [ ! -s quiet.txt ] || fail "-q still printed: $(cat quiet.txt)"
fi

# Usage errors exit 2, a scene that does not load exits 1, neither writes anything.
"$mirvak" -q render "$src/demo/demo.lws" --out "$dir/x_%s.png" --frames 2; [ $? -eq 2 ] || fail "%s accepted"
"$mirvak" -q render "$src/demo/demo.lws" --out "$dir/x.png" --frames 2; [ $? -eq 2 ] || fail "no frame field for 2 frames"
"$mirvak" -q render "$src/demo/demo.lws" --out "$dir/x.bmp"; [ $? -eq 2 ] || fail ".bmp accepted"
"$mirvak" -q render "$src/demo/demo.lws" --out "$dir/x.png" --size 0x5; [ $? -eq 2 ] || fail "size 0x5 accepted"
"$mirvak" -q render "$dir/missing.lws" --out "$dir/x.png"; [ $? -eq 1 ] || fail "missing scene not refused"
[ ! -e "$dir/x.png" ] || fail "a refused render wrote a file"
exit 0
