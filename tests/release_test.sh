#!/bin/sh
# Installs and runs each release file as a user would, following the
# README's Install blocks as written, and checks what each file holds.
# The Debian package: installed with dpkg -i, run through the host build's
# tests of a built tool, its manual found, its README.Debian followed,
# removed with nothing of it left, then installed again by the README's apt
# command; lintian may report no error and no warning.  The tarball:
# unpacked afresh by the README's commands, its tool static and at most
# 100 kB, run through the same tests, its manual found on PATH.  The zip:
# unpacked afresh, qdl.exe run under wine, its texts with CR LF and its
# manual in plain ASCII.  The web page's zip: its entries and their modes
# and owners as the archive sets them, unpacked and served by the README's
# commands, and the page driven in Chromium from the folder and from that
# server (tests/web/page_test.js).  What each tool writes and prints must
# be the host build's, byte for byte (with CR LF on Windows).
# Then the README's install from source, in a clone of its own, for a user
# whose home is a scratch directory: the tool and its manual in ~/.local.
# Usage: release_test.sh SOURCE_DIR DIST_DIR HOST_BUILD_DIR CLONE_DIR
#   HOST_BUILD_DIR is a build with the tests (the default preset's);
#   CLONE_DIR a clone of the sources to build in.
#   Run as root: it installs and removes the package; WINEPREFIX set.
set -eu
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"
src=$(realpath "$1")
dist=$(realpath "$2")
build=$(realpath "$3")
clone=$(realpath "$4")
[ "$(id -u)" -eq 0 ] || { echo "release_test.sh installs a package: run it as root"; exit 1; }
: "${WINEPREFIX:?is the wine prefix to run qdl.exe in (.ci/run sets it)}"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$dist/qdl-povray_$version-1_amd64.deb
tarball=$dist/qdl-$version-linux-x86_64.tar.gz
zip=$dist/qdl-$version-windows-x86_64.zip
web=$dist/qdl-$version-web.zip
for f in "$deb" "$tarball" "$zip" "$web"; do
	[ -f "$f" ] || { echo "FAIL no $f"; exit 1; }
done

scratch=$(mktemp -d)
# stop_server: stops the web page's server, if it was started, by its process group
stop_server() {
	[ ! -s "$scratch/web.pid" ] || kill -- "-$(cat "$scratch/web.pid")" 2>/dev/null || true
	rm -f "$scratch/web.pid"
}
trap 'dpkg -r qdl-povray >/dev/null 2>&1 || true; stop_server; rm -rf "$scratch"' EXIT
cr=$(printf '\r')

# What the host build writes and prints, which every released tool must too.
expected=$scratch/expected
mkdir "$expected"
(cd "$expected" && "$build/qdl" 1 3 ring.inc >run.out && "$build/qdl" 1 3 x y >console.out)

# same_texts DIR WHAT: each of run.out, console.out and ring.inc in DIR is the expected one
same_texts() {
	for f in run.out console.out ring.inc; do
		[ ! -f "$1/$f" ] || cmp -s "$expected/$f" "$1/$f" || fail "$2: $f is not the host build's"
	done
}

# commands SCRIPT DIR WHAT: a block of commands run in DIR, whose last two
# lines printed must be the report of a file run
commands() {
	(cd "$2" && HOME=$scratch/home sh -eu "$1" >log 2>&1) || { cat "$2/log"; fail "$3"; }
	tail -n 2 "$2/log" >"$2/run.out"
	same_texts "$2" "$3"
}

# tool_tests TOOL [VAR=VALUE...]: the host build's tests of a built tool, against TOOL
tool_tests() {
	tool=$1
	shift
	if env QDL_TOOL="$tool" "$@" ctest --test-dir "$build" -L '^tool$' --output-on-failure \
		-j"$(nproc)" >"$scratch/tool-tests.log" 2>&1; then
		grep 'tests passed' "$scratch/tool-tests.log"
	else
		cat "$scratch/tool-tests.log"
		fail "the tests of a built tool, against $tool"
	fi
}
mkdir "$scratch/home"

echo "== the Debian package"
lintian --fail-on error,warning "$deb" || fail "lintian reports an error or a warning"
dpkg-deb --field "$deb" Depends | grep -q '^libc6 (>= ' ||
	fail "Depends is not read off the binary: $(dpkg-deb --field "$deb" Depends)"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }' >"$scratch/deb-files"
dpkg -i "$deb"
[ "$(command -v qdl-povray)" = /usr/bin/qdl-povray ] || fail "qdl-povray is not /usr/bin/qdl-povray"
file /usr/bin/qdl-povray | grep -q ', stripped' || fail "/usr/bin/qdl-povray is not stripped"
mkdir "$scratch/deb"
(cd "$scratch/deb" && qdl-povray 1 3 ring.inc >run.out && qdl-povray 1 3 x y >console.out)
same_texts "$scratch/deb" qdl-povray
tool_tests /usr/bin/qdl-povray
[ "$(man -w qdl-povray)" = /usr/share/man/man1/qdl-povray.1.gz ] || fail "man -w qdl-povray: $(man -w qdl-povray 2>&1)"
# README.Debian's commands, its indented lines
sed -n 's/^    //p' /usr/share/doc/qdl-povray/README.Debian >"$scratch/readme-debian.sh"
grep -q '^ln -s /usr/bin/qdl-povray ~/.local/bin/qdl$' "$scratch/readme-debian.sh" || fail "README.Debian makes no link"
mkdir "$scratch/readme-debian"
commands "$scratch/readme-debian.sh" "$scratch/readme-debian" "README.Debian's commands"
[ "$(readlink "$scratch/home/.local/bin/qdl")" = /usr/bin/qdl-povray ] || fail "README.Debian's link is not to qdl-povray"
rm -rf "$scratch/home/.local"
dpkg -r qdl-povray
left=$(while read -r f; do if [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done <"$scratch/deb-files")
[ -z "$left" ] || fail "left after dpkg -r: $left"
! dpkg-query -W -f='${Status}\n' qdl-povray 2>/dev/null | grep -q ' installed$' || fail "dpkg still has qdl-povray installed"
# the README's commands, beside the package
mkdir "$scratch/apt"
cp "$deb" "$scratch/apt/"
markdown_block "$src/README.md" 'install deb' >"$scratch/install-deb.sh"
commands "$scratch/install-deb.sh" "$scratch/apt" "the README's commands for the package"
dpkg -r qdl-povray

echo "== the static Linux tool"
mkdir "$scratch/tar"
cp "$tarball" "$scratch/tar/"
markdown_block "$src/README.md" 'install tarball' >"$scratch/install-tarball.sh"
# where the block's PATH leads, for the checks below
echo 'command -v qdl >../qdl.path && man -w qdl >../qdl.manual' >>"$scratch/install-tarball.sh"
commands "$scratch/install-tarball.sh" "$scratch/tar" "the README's commands for the tarball"
top=$scratch/tar/$(basename "$tarball" .tar.gz)
[ "$(cat "$scratch/qdl.path")" = "$top/bin/qdl" ] || fail "qdl on PATH is $(cat "$scratch/qdl.path")"
[ "$(cat "$scratch/qdl.manual")" = "$top/share/man/man1/qdl.1" ] || fail "man -w qdl: $(cat "$scratch/qdl.manual")"
cmp -s "$top/README.md" "$src/README.md" || fail "the tarball's README.md is not the README"
cmp -s "$top/LICENSE" "$src/LICENSE" || fail "the tarball's LICENSE is not the licence"
cmp -s "$top/ring.pov" "$src/docs/ring.pov" || fail "the tarball's ring.pov is not docs/ring.pov"
sh "$src/tests/runtime_deps.sh" objdump "$top/bin/qdl" static || fail "the tarball's tool is not static"
size=$(wc -c <"$top/bin/qdl")
echo "bin/qdl is $size bytes"
[ "$size" -le 100000 ] || fail "the tarball's tool is $size bytes, over 100 kB"
(cd "$scratch/tar" && "$top/bin/qdl" 1 3 x y >console.out)
same_texts "$scratch/tar" "the tarball's qdl"
tool_tests "$top/bin/qdl" QDL_TOOL_STATIC=1

echo "== the Windows zip"
mkdir "$scratch/zip"
(cd "$scratch/zip" && cmake -E tar xf "$zip")
folder=$scratch/zip/$(basename "$zip" .zip)
for f in qdl.exe README.txt LICENSE.txt qdl.txt qdl.html ring.pov; do
	[ -f "$folder/$f" ] || fail "the zip holds no $f"
done
# with_crlf FILE: every line of FILE ends with CR LF
with_crlf() {
	[ -s "$1" ] && [ "$(grep -c "$cr\$" "$1")" -eq "$(wc -l <"$1")" ]
}
for f in README.txt LICENSE.txt qdl.txt; do
	with_crlf "$folder/$f" || fail "$f has lines without CR LF"
done
tr -d '\r' <"$folder/README.txt" | cmp -s - "$src/README.md" || fail "README.txt is not the README"
tr -d '\r' <"$folder/LICENSE.txt" | cmp -s - "$src/LICENSE" || fail "LICENSE.txt is not the licence"
cmp -s "$folder/ring.pov" "$src/docs/ring.pov" || fail "the zip's ring.pov is not docs/ring.pov"
! LC_ALL=C grep -q "[^[:print:]$cr]" "$folder/qdl.txt" || fail "qdl.txt is not plain ASCII text"
grep -q 'R^2' "$folder/qdl.txt" || fail "qdl.txt does not spell the superscript two"
grep -q '^<html>' "$folder/qdl.html" || fail "qdl.html is not HTML"
x86_64-w64-mingw32-nm "$folder/qdl.exe" 2>&1 | grep -q 'no symbols' || fail "qdl.exe is not stripped"
(cd "$folder" && wine qdl.exe 1 3 ring.inc >run.out && wine qdl.exe 1 3 x y >console.out) || fail "qdl.exe under wine"
mkdir "$scratch/zip-lf"
for f in run.out console.out ring.inc; do
	with_crlf "$folder/$f" || fail "qdl.exe wrote $f without CR LF"
	tr -d '\r' <"$folder/$f" >"$scratch/zip-lf/$f"
done
same_texts "$scratch/zip-lf" qdl.exe

echo "== the web page"
top=qdl-$version-web
mkdir "$scratch/web-owners"
(cd "$scratch/web-owners" && unzip -q -X "$web" && find . -mindepth 1 -printf '%M %U:%G %P\n' | sort -k3) >"$scratch/web-entries"
printf '%s\n' "drwxr-xr-x 0:0 $top" "-rw-r--r-- 0:0 $top/LICENSE.txt" "-rw-r--r-- 0:0 $top/README.txt" \
	"-rw-r--r-- 0:0 $top/index.html" | cmp -s - "$scratch/web-entries" ||
	fail "the web page's zip holds other entries, modes or owners: $(cat "$scratch/web-entries")"
cmp -s "$scratch/web-owners/$top/README.txt" "$src/README.md" || fail "the web page's README.txt is not the README"
cmp -s "$scratch/web-owners/$top/LICENSE.txt" "$src/LICENSE" || fail "the web page's LICENSE.txt is not the licence"
mkdir "$scratch/web"
cp "$web" "$scratch/web/"
markdown_block "$src/README.md" 'install web' >"$scratch/install-web.sh"
# The block ends in the server, which runs until it is stopped, in a
# process group of its own (its number in web.pid).  The server says when
# it listens; otherwise the commands end.
# shellcheck disable=SC2016 # $$ and $0 are the inner shell's
(cd "$scratch/web" && PYTHONUNBUFFERED=1 setsid sh -c 'echo $$ >../web.pid; exec sh -eu "$0"' \
	"$scratch/install-web.sh" >log 2>&1; echo "the commands ended: $?" >>log) &
until grep -q -e '^Serving HTTP on ' -e '^the commands ended: ' "$scratch/web/log" 2>/dev/null; do
	sleep 0.1
done
if grep -q '^Serving HTTP on ' "$scratch/web/log"; then
	node "$src/tests/web/page_test.js" --folder "$scratch/web/$top" --served http://127.0.0.1:8000/ \
		--tool "$build/qdl" --rows "$build/tests/end_to_end_args" --chromium "$(command -v chromium)" ||
		fail "the web page, unpacked and served by the README's commands"
else
	cat "$scratch/web/log"
	fail "the README's commands for the web page serve nothing"
fi
stop_server

echo "== from source"
markdown_block "$src/README.md" 'install source' >"$scratch/install-source.sh"
(cd "$clone" && HOME=$scratch/home sh -eu "$scratch/install-source.sh" >"$scratch/source.log" 2>&1) ||
	{ cat "$scratch/source.log"; fail "the README's commands for an install from source"; }
grep -Fxq -f "$expected/run.out" "$scratch/source.log" || fail "the install from source printed no report"
cmp -s "$clone/ring.inc" "$expected/ring.inc" || fail "the install from source wrote another ring.inc"
installed=$scratch/home/.local
mkdir "$scratch/source"
(cd "$scratch/source" && PATH="$installed/bin:$PATH" qdl 1 3 x y >console.out)
same_texts "$scratch/source" "qdl installed in ~/.local"
[ "$(PATH="$installed/bin:$PATH" man -w qdl)" = "$installed/share/man/man1/qdl.1" ] ||
	fail "man -w qdl with ~/.local/bin on PATH: $(PATH="$installed/bin:$PATH" man -w qdl 2>&1)"

if [ "$failures" -ne 0 ]; then
	echo "$failures checks of the release files failed"
	exit 1
fi
echo "the release files install and run as the README says"
