#!/bin/sh
# Regenerates the demo into a temporary folder and compares it with demo/ file
# by file. Exit 77 (skipped) when python3 is missing.
set -u
root=${1:?usage: check_demo.sh SOURCE_DIR}
command -v python3 >/dev/null 2>&1 || { echo "python3 not found: skipped"; exit 77; }
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
python3 "$root/tools/make_demo.py" --out "$out" || exit 1
status=0
# Every generated file must be committed unchanged...
for f in $(cd "$out" && find . -type f | sed "s|^\./||" | sort); do
  if [ ! -f "$root/demo/$f" ]; then
    echo "missing from demo/: $f (run tools/make_demo.py and commit)"; status=1
  elif ! cmp -s "$out/$f" "$root/demo/$f"; then
    echo "differs from the generator's output: demo/$f (run tools/make_demo.py and commit)"; status=1
  fi
done
# ...and nothing else generated-looking may lie beside them.
for f in $(cd "$root/demo" && find . -type f \( -name '*.lwo' -o -name '*.tga' -o -name '*.lws' -o -name '*.PRK' \) | sed 's|^\./||' | sort); do
  [ -f "$out/$f" ] || { echo "not made by the generator: demo/$f"; status=1; }
done
[ $status -eq 0 ] && echo "demo/ matches tools/make_demo.py"
exit $status
