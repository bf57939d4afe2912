#!/bin/sh
# Installs the build into a scratch prefix and checks what a user would meet.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -u
build=${1:?usage: check_install.sh BUILD_DIR SOURCE_DIR}
root=${2:?usage: check_install.sh BUILD_DIR SOURCE_DIR}
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

cmake --install "$build" --prefix "$out/usr" >"$out/install.log" 2>&1 || { cat "$out/install.log"; exit 1; }
share=$out/usr/share
for f in bin/mirvak share/mirvak/demo/demo.lws share/mirvak/demo/demo.PRK share/mirvak/demo/music.mod \
         share/applications/mirvak.desktop share/mime/packages/mirvak.xml \
         share/icons/hicolor/scalable/apps/mirvak.svg share/icons/hicolor/48x48/apps/mirvak.png \
         share/icons/hicolor/256x256/apps/mirvak.png share/man/man1/mirvak.1.gz \
         share/bash-completion/completions/mirvak share/doc/mirvak/README.md; do
  [ -f "$out/usr/$f" ] || fail "not installed: $f"
done
[ -x "$out/usr/bin/mirvak" ] || fail "bin/mirvak is not executable"

# The desktop entry, and the file types it names.
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$share/applications/mirvak.desktop" || fail "desktop-file-validate"
else
  echo "desktop-file-validate not found: the desktop entry is not validated"
fi
if command -v update-mime-database >/dev/null 2>&1; then
  update-mime-database "$share/mime" >"$out/mime.log" 2>&1 || { cat "$out/mime.log"; fail "update-mime-database"; }
  for t in image/x-lws image/x-lwo application/x-mirvak-archive; do
    [ -f "$share/mime/$t.xml" ] || fail "file type $t not defined by mirvak.xml"
    grep -q "$t" "$share/applications/mirvak.desktop" || fail "the desktop entry does not open $t"
  done
fi

# The manual page renders without a warning.
man_text=$out/mirvak.1
gzip -dc "$share/man/man1/mirvak.1.gz" >"$man_text" || fail "manual page not gzip"
if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -man -Tutf8 -ww -z "$man_text" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
fi

# The installed program, run from elsewhere as a user: it finds its demo and
# keeps its home in the user's data folder, never beside its binary.
mkdir -p "$out/elsewhere" "$out/home"
before=$(ls "$out/usr/bin")
(cd "$out/elsewhere" && env -u MIRVAK_HOME HOME="$out/home" XDG_DATA_HOME="$out/data" \
   "$out/usr/bin/mirvak" -q render demo/demo.lws --out "$out/frames/%04d.png" --frames 2) ||
  fail "the installed mirvak did not render its demo"
[ -f "$out/frames/0000.png" ] && [ -f "$out/frames/0001.png" ] || fail "frames of the installed demo missing"
[ -f "$out/data/mirvak/Mirvak.log" ] || fail "no Mirvak.log in \$XDG_DATA_HOME/mirvak"
[ "$(ls "$out/usr/bin")" = "$before" ] || fail "the installed mirvak wrote beside its binary"
env -u MIRVAK_HOME HOME="$out/home" XDG_DATA_HOME="$out/data" "$out/usr/bin/mirvak" --help |
  grep -q "$share/mirvak/demo/demo.lws" || fail "--help does not say where the demo is"

# Every option of every command is in the manual page and the completion.
completion=$share/bash-completion/completions/mirvak
options_of() {  # the long options a command's --help lists
  env -u MIRVAK_HOME HOME="$out/home" XDG_DATA_HOME="$out/data" "$out/usr/bin/mirvak" "$@" --help |
    grep -oE '^ +(-[a-z], ?)?--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z][a-z0-9-]*' | grep -v -- '--help'
}
for command in "" play render info pack list; do
  for option in $(options_of $command); do
    escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    grep -q -- "$escaped" "$man_text" || fail "mirvak $command $option missing from the manual page"
    grep -q -- "$option" "$completion" || fail "mirvak $command $option missing from the bash completion"
  done
  if [ -n "$command" ]; then
    grep -q "^\.B $command" "$man_text" || fail "command $command missing from the manual page"
  fi
done
if command -v bash >/dev/null 2>&1; then
  words=$(bash -c ". '$completion'; COMP_WORDS=(mirvak re); COMP_CWORD=1; _mirvak; echo \${COMPREPLY[*]}")
  case " $words " in *" render "*) ;; *) fail "completing 'mirvak re' gave: $words" ;; esac
  words=$(bash -c ". '$completion'; COMP_WORDS=(mirvak render --png); COMP_CWORD=2; _mirvak; echo \${COMPREPLY[*]}")
  [ "$words" = "--png-level" ] || fail "completing 'mirvak render --png' gave: $words"
fi

[ $status -eq 0 ] && echo "the installed mirvak is complete"
exit $status
