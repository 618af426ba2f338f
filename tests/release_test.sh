#!/bin/sh
# Installs and runs each release file as a user would, following the
# README's Install blocks as written, and checks what each file holds.
# Every entry of every file is listed with its mode and owner: directories
# and the tools 0755, every other file 0644, owned by root (0/0) where the
# format records an owner.
# The Debian package: installed with dpkg -i, run through the host build's
# tests of a built tool, its manual found, naming qdl-povray throughout,
# its recipe run as that manual writes it, rendering the scene it installs
# as an example, the README's quick start and recipes run with qdl-povray, its
# README.Debian followed, removed with nothing of it left, then installed
# again by the README's apt command; lintian may report no error and no
# warning.  Each tarball (x86-64,
# 64-bit and 32-bit ARM): unpacked afresh by the README's commands, its tool
# static (the x86-64 one at most 100 kB), run through the same tests (the
# ARM ones, the end-to-end tables under qemu-user on a Raspberry Pi's CPU),
# its manual found on PATH, and its own README followed as written, which
# renders ring.pov.  The zip: unpacked afresh, qdl.exe run under wine, its
# texts with CR LF, its manual in plain ASCII, the same command-prompt
# steps in its README.txt and its manual, each typed into wine's command
# prompt, after which ring.pov renders.  The web
# page's zip: unpacked and served by the README's commands, the page driven
# in Chromium from its folder and from that server (tests/web/page_test.js),
# then its own README.txt, with CR LF, followed: the folder served, ring.inc
# saved from the page, and ring.pov rendered; again with the page's ring37.inc,
# and with the one its Windows line makes under wine.  What each tool writes and prints must be
# the host build's, byte for byte (with CR LF on Windows), for the README's
# torus and for a table of random radii.
# Then the README's install from source, in a clone of its own, for a user
# whose home is a scratch directory: the tool and its manual in ~/.local,
# nothing left in the checkout, the quick start run in the same shell, and
# the README's uninstall, after which nothing of it is left.  Last, the
# README's packages for release.sh, each of which must be installed, and
# its command for the package alone, in the clone, whose package must hold
# the tree of release.sh's.
# Every block the README gives a release file runs where dist/ holds it.
# An ARM tool is run through qemu-user, as a kernel that runs foreign
# binaries would: the blocks run as written, and a shell function named qdl
# hands the qdl that PATH finds to the emulator.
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
zip=$dist/qdl-$version-windows-x86_64.zip
web=$dist/qdl-$version-web.zip
for f in "$deb" "$zip" "$dist/qdl-$version-linux-x86_64.tar.gz" "$dist/qdl-$version-linux-aarch64.tar.gz" \
	"$dist/qdl-$version-linux-arm.tar.gz" "$web"; do
	[ -f "$f" ] || { echo "FAIL no $f"; exit 1; }
done

scratch=$(mktemp -d)
# serve SCRIPT DIR: runs SCRIPT in DIR, a block that ends in a web server,
# which runs until stop_server, in a process group of its own (its number
# in $scratch/server.pid); returns when the server listens, or fails when
# the commands end first, showing what they printed
serve() {
	# shellcheck disable=SC2016 # $$ and $0 are the inner shell's
	(cd "$2" && PYTHONUNBUFFERED=1 setsid sh -c 'echo $$ >"$1"; exec sh -eu "$0"' "$1" "$scratch/server.pid" \
		>"$scratch/server.log" 2>&1; echo "the commands ended: $?" >>"$scratch/server.log") &
	until grep -q -e '^Serving HTTP on ' -e '^the commands ended: ' "$scratch/server.log" 2>/dev/null; do
		sleep 0.1
	done
	grep -q '^Serving HTTP on ' "$scratch/server.log" || { cat "$scratch/server.log"; return 1; }
}
stop_server() {
	[ ! -s "$scratch/server.pid" ] || kill -- "-$(cat "$scratch/server.pid")" 2>/dev/null || true
	rm -f "$scratch/server.pid" "$scratch/server.log"
}
trap 'dpkg -r qdl-povray >/dev/null 2>&1 || true; stop_server; rm -rf "$scratch"' EXIT
cr=$(printf '\r')

# What the host build writes and prints, which every released tool must too.
expected=$scratch/expected
mkdir "$expected"
(cd "$expected" && "$build/qdl" 1 3 ring.inc >run.out && "$build/qdl" 1 3 x y >console.out &&
	sed 's/^#declare torus = /#declare Ring = /' ring.inc >ring37.inc)

# Random radii, the same on every run: pairs of 1 to 17 significant digits
# from 10^-3 to 10^4, the inner one below the outer as written, and what the
# host build prints for each in console mode, where every coefficient that
# depends on the torus has 11 decimals.
awk 'BEGIN { srand(27); while (n < 150) {
	inner = 10 ^ (rand() * 7 - 3); outer = inner * (1 + 10 ^ (rand() * 4 - 3))
	i = sprintf("%.*g", 1 + int(rand() * 17), inner); o = sprintf("%.*g", 1 + int(rand() * 17), outer)
	if (i + 0 < o + 0) { print i, o; n++ } } }' >"$scratch/radii"
while read -r inner outer; do "$build/qdl" "$inner" "$outer" x y; done <"$scratch/radii" >"$expected/radii.out"
: >"$scratch/no-input"

# entries WHAT LISTING: each line of LISTING is "MODE OWNER NAME" (an owner
# of - where the format records none); directories and the programs named
# in PROGRAMS (words) are 0755 and every other entry 0644, each owned by
# root, 0/0
entries() {
	echo "$2"
	bad=$(echo "$2" | awk -v programs=" $PROGRAMS " '{
		want = ($1 ~ /^d/ || index(programs, " " $3 " ")) ? "rwxr-xr-x" : "rw-r--r--"
		if (substr($1, 2) != want || ($2 != "0/0" && $2 != "-")) print }')
	[ -z "$bad" ] || fail "$1: entries with another mode or owner: $bad"
}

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

# tool_tests TOOL [VAR=VALUE...]: the host build's tests of a built tool,
# against TOOL; SELECTION (ctest's options) chooses them, -L ^tool$ unless set
tool_tests() {
	tool=$1
	shift
	# shellcheck disable=SC2086 # SELECTION is words
	if env QDL_TOOL="$tool" "$@" ctest --test-dir "$build" ${SELECTION:--L ^tool\$} --output-on-failure \
		-j"$(nproc)" >"$scratch/tool-tests.log" 2>&1; then
		grep 'tests passed' "$scratch/tool-tests.log"
	else
		cat "$scratch/tool-tests.log"
		fail "the tests of a built tool, against $tool"
	fi
}
mkdir "$scratch/home"

# same_as_host WHAT OUTPUT: OUTPUT, a tool's console lines for the random
# radii, is what the host build prints for them
same_as_host() {
	cmp -s "$expected/radii.out" "$2" ||
		fail "$1: it prints what the host build does not for the random radii: $(diff "$expected/radii.out" "$2" | head -n 4)"
}

echo "== the Debian package"
PROGRAMS=./usr/bin/qdl-povray entries "the package" \
	"$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --numeric-owner | awk '{ print $1, $2, $6 }' | sed 's,/$,,')"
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
# the installed manual names the installed command, and its recipe runs as
# written, rendering the scene that the package installs as an example;
# read with man -l, which keeps no formatted copy in the machine's cache
named=$(MANWIDTH=80 man -l "$(man -w qdl-povray)" 2>/dev/null | sed 's/qdl-povray//g' | grep -nw qdl || true)
[ -z "$named" ] || fail "the package's manual calls the command qdl: $named"
cmp -s /usr/share/doc/qdl-povray/examples/ring.pov "$src/docs/ring.pov" ||
	fail "the package installs no docs/ring.pov as examples/ring.pov"
grep -q 'examples/ring.pov' /usr/share/doc/qdl-povray/README.Debian || fail "README.Debian does not say where ring.pov is"
mkdir "$scratch/deb-recipe"
manual_block /usr/share/man/man1/qdl-povray.1.gz 'recipe render' >"$scratch/deb-recipe.sh"
grep -q '^qdl-povray 1 3 ring.inc$' "$scratch/deb-recipe.sh" || fail "the package's manual's recipe does not run qdl-povray"
if renders "the package's manual's recipe" "$scratch/deb-recipe.log" "$scratch/deb-recipe" ring.png sh -eu "$scratch/deb-recipe.sh"; then
	grep -v '^//' /usr/share/doc/qdl-povray/examples/ring.pov | cmp -s - "$scratch/deb-recipe/ring.pov" ||
		fail "the package's manual's scene is not its examples/ring.pov"
fi
# the README's quick start, with qdl-povray typed for qdl
mkdir "$scratch/deb-quick-start"
markdown_block "$src/README.md" 'quick start' | sed 's/^qdl /qdl-povray /' >"$scratch/deb-quick-start.sh"
markdown_block "$src/README.md" 'quick start output' >"$scratch/quick-start.expected"
(cd "$scratch/deb-quick-start" && TMPDIR=$scratch/deb-quick-start sh -eu "$scratch/deb-quick-start.sh") 2>&1 |
	cmp -s - "$scratch/quick-start.expected" || fail "the quick start with qdl-povray does not print what the README shows"
# the README's recipes, with qdl-povray typed for qdl, each in a directory
# of its own but the console line, which makes the render recipe's include
# file, after which that recipe's scene renders again
for recipe in render place small console; do
	script=$scratch/deb-recipe-$recipe.sh
	markdown_block "$src/README.md" "recipe $recipe" | sed 's/^qdl /qdl-povray /' >"$script"
	grep -q '^qdl-povray ' "$script" || fail "the README's $recipe recipe runs no qdl-povray"
	dir=$scratch/deb-recipe-$recipe image=$recipe.png
	case $recipe in
	render) image=ring.png ;;
	place) image=placed.png ;;
	console)
		dir=$scratch/deb-recipe-render image=ring.png
		rm -f "$dir/ring.png" "$dir/ring37.inc"
		echo 'povray -D +W160 +H120 +Iring.pov' >>"$script"
		;;
	esac
	mkdir -p "$dir"
	renders "the README's $recipe recipe with qdl-povray" "$dir-$recipe.log" "$dir" "$image" sh -eu "$script" &&
		echo "ok   the README's $recipe recipe with qdl-povray"
done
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
# the README's commands, where dist/ holds the package
mkdir -p "$scratch/apt/dist"
cp "$deb" "$scratch/apt/dist/"
markdown_block "$src/README.md" 'install deb' >"$scratch/install-deb.sh"
commands "$scratch/install-deb.sh" "$scratch/apt" "the README's commands for the package"
dpkg -r qdl-povray

# The prelude of a block run through an emulator (EMULATOR, words): qdl
# is the qdl that PATH finds, run by the emulator; on_path prints where
# PATH finds a name, as command -v would without the function.
emulated() {
	cat <<-EOF
	on_path() { (IFS=:; for d in \$PATH; do [ -x "\$d/\$1" ] && { echo "\$d/\$1"; exit 0; }; done; exit 1); }
	qdl() { $EMULATOR "\$(on_path qdl)" "\$@"; }
	EOF
}

# tarball ARCH BLOCK OBJDUMP [VAR=VALUE...]: the tarball for ARCH, unpacked
# and run by the README's block BLOCK, its tool read by OBJDUMP; EMULATOR
# (words, empty for none) runs the tool, with the variables given
tarball() {
	arch=$1 readme_block=$2 objdump=$3
	shift 3
	name=qdl-$version-linux-$arch
	echo "== the static Linux tool, $arch"
	dir=$scratch/tar-$arch
	mkdir -p "$dir/dist"
	cp "$dist/$name.tar.gz" "$dir/dist/"
	PROGRAMS=$name/bin/qdl entries "the $arch tarball" \
		"$(tar -tvzf "$dist/$name.tar.gz" | awk '{ print $1, $2, $6 }' | sed 's,/$,,')"
	{
		[ -z "$EMULATOR" ] || emulated
		# shellcheck disable=SC2016 # a line of the script, expanded where it runs
		[ -n "$EMULATOR" ] || echo 'on_path() { command -v "$1"; }'
		markdown_block "$src/README.md" "$readme_block"
		# where the block's PATH leads, for the checks below
		echo 'on_path qdl >../qdl.path && man -w qdl >../qdl.manual'
	} >"$dir.sh"
	(cd "$dir" && env "$@" HOME="$scratch/home" sh -eu "$dir.sh" >log 2>&1) || { cat "$dir/log"; fail "the README's commands for the $arch tarball"; }
	tail -n 2 "$dir/log" >"$dir/run.out"
	same_texts "$dir" "the README's commands for the $arch tarball"
	top=$dir/$name
	[ "$(cat "$scratch/qdl.path")" = "$top/bin/qdl" ] || fail "$arch: qdl on PATH is $(cat "$scratch/qdl.path")"
	[ "$(cat "$scratch/qdl.manual")" = "$top/share/man/man1/qdl.1" ] || fail "$arch: man -w qdl: $(cat "$scratch/qdl.manual")"
	the_sources "the $arch tarball" "$top/README.md" "$top/LICENSE" "$top/ring.pov" "$src/packaging/tarball/README.md"
	sh "$src/tests/runtime_deps.sh" "$objdump" "$top/bin/qdl" static || fail "the $arch tarball's tool is not static"
	size=$(wc -c <"$top/bin/qdl")
	echo "bin/qdl is $size bytes"
	[ "$arch" != x86_64 ] || [ "$size" -le 100000 ] || fail "the x86-64 tarball's tool is $size bytes, over 100 kB"
	# shellcheck disable=SC2086 # EMULATOR is words
	(cd "$dir" && env "$@" $EMULATOR "$top/bin/qdl" 1 3 x y >console.out)
	same_texts "$dir" "the $arch tarball's qdl"
	# the random radii, each run reading an empty input, not the list; a run that fails says so in its place
	while read -r inner outer <&3; do
		# shellcheck disable=SC2086 # EMULATOR is words
		env "$@" $EMULATOR "$top/bin/qdl" "$inner" "$outer" x y <"$scratch/no-input" ||
			echo "status $? for $inner $outer"
	done 3<"$scratch/radii" >"$scratch/radii.out"
	same_as_host "the $arch tarball's qdl" "$scratch/radii.out"
	tool_tests "$top/bin/qdl" QDL_TOOL_STATIC=1 ${EMULATOR:+QDL_LAUNCH="$EMULATOR"} "$@"

	# the unpacked folder's own README, followed in the folder as written
	opened=$(grep -c '^```sh$' "$top/README.md")
	[ "$opened" -eq 2 ] || fail "the $arch tarball's README has $opened shell blocks, not its two"
	{
		[ -z "$EMULATOR" ] || emulated
		markdown_block "$top/README.md" path
		markdown_block "$top/README.md" render
	} >"$dir/readme.sh"
	if renders "the $arch tarball's README, followed as written" "$dir/readme.log" "$top" ring.png \
		env "$@" HOME="$scratch/home" sh -eu "$dir/readme.sh"; then
		cmp -s "$top/ring37.inc" "$expected/ring37.inc" || fail "the $arch tarball's README wrote another ring37.inc"
	fi
}
EMULATOR=
tarball x86_64 'install tarball' objdump
# under qemu, the end-to-end tables: the replacement's setups also launch a
# host program through the emulator
EMULATOR=qemu-aarch64 SELECTION='-R ^EndToEnd'
tarball aarch64 'install tarball-aarch64' aarch64-linux-gnu-objdump QEMU_CPU=cortex-a53
EMULATOR=qemu-arm
tarball arm 'install tarball-arm' arm-linux-gnueabi-objdump QEMU_CPU=arm1176
SELECTION=

echo "== the Windows zip"
PROGRAMS=qdl-$version-windows-x86_64/qdl.exe entries "the zip" \
	"$(unzip -Z "$zip" | awk '$1 ~ /^[-d]/ { print $1, "-", $NF }' | sed 's,/$,,')"
! unzip -Zv "$zip" | grep -q 'UID/GID' || fail "the zip records an owner"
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
for f in README.txt LICENSE.txt qdl.txt ring.pov; do
	with_crlf "$folder/$f" || fail "$f has lines without CR LF"
done
the_sources "the zip" "$folder/README.txt" "$folder/LICENSE.txt" "$folder/ring.pov" "$src/packaging/windows/README.txt" crlf
! LC_ALL=C grep -q "[^[:print:]$cr]" "$folder/qdl.txt" || fail "qdl.txt is not plain ASCII text"
grep -q 'R^2' "$folder/qdl.txt" || fail "qdl.txt does not spell the superscript two"
grep -q '2\*inner\*outer for y^2, and (inner\*outer)^2 for the constant' "$folder/qdl.txt" ||
	fail "qdl.txt does not spell the multiplication sign as *, in whole words"
grep -q '^<html>' "$folder/qdl.html" || fail "qdl.html is not HTML"
x86_64-w64-mingw32-nm "$folder/qdl.exe" 2>&1 | grep -q 'no symbols' || fail "qdl.exe is not stripped"
(cd "$folder" && wine qdl.exe 1 3 ring.inc >run.out && wine qdl.exe 1 3 x y >console.out) || fail "qdl.exe under wine"
mkdir "$scratch/zip-lf"
for f in run.out console.out ring.inc; do
	with_crlf "$folder/$f" || fail "qdl.exe wrote $f without CR LF"
	tr -d '\r' <"$folder/$f" >"$scratch/zip-lf/$f"
done
same_texts "$scratch/zip-lf" qdl.exe
# the README's quick start at a command prompt: type shows the file
(cd "$folder" && wine cmd /c type ring.inc) | tr -d '\r' | cmp -s - "$expected/ring.inc" ||
	fail "type ring.inc at a command prompt does not show the file"
# the random radii, a console line each, with CR LF: one command prompt
# runs a batch file of them, a line each, in the folder
{
	echo '@echo off'
	while read -r inner outer; do echo "qdl.exe $inner $outer x y"; done <"$scratch/radii"
} | sed 's/$/\r/' >"$folder/radii.bat"
(cd "$folder" && wine cmd /c radii.bat <"$scratch/no-input" >"$scratch/radii.crlf") ||
	fail "qdl.exe: the command prompt failed on the random radii"
rm "$folder/radii.bat"
tr -d '\r' <"$scratch/radii.crlf" >"$scratch/radii.out"
same_as_host "qdl.exe" "$scratch/radii.out"
# typed_steps WHAT TEXT INDENT: the steps of a Windows text (README.txt or
# the manual, qdl.txt), its INDENT-indented lines after "In a command prompt",
# typed into wine's command prompt in a fresh copy of the folder: they
# write ring.inc and the renamed declaration, ring37.inc, after which the
# folder's ring.pov renders as it is, with the files' CR LF
grep '^#declare' "$expected/ring37.inc" >"$expected/declaration37"
typed_steps() {
	typed=$scratch/typed-$(basename "$2")
	rm -rf "$typed"
	cp -R "$folder" "$typed"
	rm "$typed/ring.inc"
	tr -d '\r' <"$typed/$2" | sed -n "/In a command prompt/,/The  *first line/s/^$3\([^ ]\)/\1/p" >"$typed.txt"
	[ "$(wc -l <"$typed.txt")" -eq 2 ] || { fail "$1 gives no two commands to type: $(cat "$typed.txt")"; return; }
	(cd "$typed" && wine cmd <"$typed.txt" >"$typed.log" 2>&1) || { cat "$typed.log"; fail "$1's commands under wine"; return; }
	tr -d '\r' <"$typed/ring.inc" | cmp -s - "$expected/ring.inc" || fail "$1's commands wrote another ring.inc"
	tr -d '\r' <"$typed/ring37.inc" | cmp -s - "$expected/declaration37" ||
		fail "$1's commands wrote another ring37.inc: $(cat "$typed/ring37.inc")"
	if renders "the zip's ring.pov after $1's commands" "$typed.render.log" "$typed" ring.png \
		povray -D +W160 +H120 +Iring.pov; then
		echo "ring.pov renders after $1's commands"
	fi
}
typed_steps README.txt README.txt '    '
typed_steps qdl.txt qdl.txt '              '
cmp -s "$scratch/typed-README.txt.txt" "$scratch/typed-qdl.txt.txt" || fail "the manual's steps are not README.txt's"

echo "== the web page"
top=qdl-$version-web
PROGRAMS='' entries "the web page's zip" "$(unzip -Z "$web" | awk '$1 ~ /^[-d]/ { print $1, "-", $NF }' | sed 's,/$,,')"
! unzip -Zv "$web" | grep -q 'UID/GID' || fail "the web page's zip records an owner"
held=$(unzip -Z1 "$web" | tr '\n' ' ')
[ "$held" = "$top/ $top/LICENSE.txt $top/README.txt $top/index.html $top/ring.pov " ] ||
	fail "the web page's zip holds $held"
mkdir -p "$scratch/web/dist"
cp "$web" "$scratch/web/dist/"
markdown_block "$src/README.md" 'install web' >"$scratch/install-web.sh"
folder=$scratch/web/$top
chromium=$(command -v chromium)
if serve "$scratch/install-web.sh" "$scratch/web"; then
	node "$src/tests/web/page_test.js" --folder "$folder" --served http://127.0.0.1:8000/ \
		--tool "$build/qdl" --rows "$build/tests/end_to_end_args" --chromium "$chromium" ||
		fail "the web page, unpacked and served by the README's commands"
else
	fail "the README's commands for the web page serve nothing"
fi
stop_server
the_sources "the web page's zip" "$folder/README.txt" "$folder/LICENSE.txt" "$folder/ring.pov" "$src/packaging/web/README.txt" crlf
# README.txt followed in the folder: the indented line that serves it, the
# file saved from the page, then the indented lines that render ring.pov;
# then again with the page's POV-Ray 3.7 copy, and povray's line alone; and
# the Windows line that makes that copy, typed into wine's command prompt
tr -d '\r' <"$folder/README.txt" >"$scratch/web-readme.txt"
sed -n '/^Open the page/,/^Render ring.pov/s/^    //p' "$scratch/web-readme.txt" >"$scratch/web-serve.sh"
sed -n '/^With POV-Ray 3.7 on Linux/,/^The first line/s/^    //p' "$scratch/web-readme.txt" >"$scratch/web-render.sh"
sed -n '/^On Windows/,/^It writes ring37.inc/s/^    //p' "$folder/README.txt" >"$scratch/web-typed.txt"
if [ "$(wc -l <"$scratch/web-serve.sh")" -ne 1 ] || [ "$(wc -l <"$scratch/web-render.sh")" -ne 2 ] ||
	[ "$(wc -l <"$scratch/web-typed.txt")" -ne 1 ]; then
	fail "the web page's README.txt gives no command to serve it, two to render ring.pov and one for Windows"
fi
if serve "$scratch/web-serve.sh" "$folder" &&
	node "$src/tests/web/download.js" http://127.0.0.1:8000/ 1 3 ring.inc "$folder" "$chromium"; then
	cmp -s "$folder/ring.inc" "$expected/ring.inc" || fail "the page saved another ring.inc"
	if renders "the web page's ring.pov after its README.txt's commands" "$scratch/web-render.log" "$folder" ring.png \
		sh -eu "$scratch/web-render.sh"; then
		cmp -s "$folder/ring37.inc" "$expected/ring37.inc" || fail "the web page's README.txt wrote another ring37.inc"
		echo "ring.pov renders after the web page's README.txt"
	fi
	rm -f "$folder/ring37.inc" "$folder/ring.png"
	grep '^povray ' "$scratch/web-render.sh" >"$scratch/web-povray.sh"
	if node "$src/tests/web/download.js" http://127.0.0.1:8000/ 1 3 ring.inc "$folder" "$chromium" '#download37'; then
		cmp -s "$folder/ring37.inc" "$expected/ring37.inc" || fail "the page saved another ring37.inc"
		renders "the web page's ring.pov with the page's ring37.inc" "$scratch/web-render.log" "$folder" ring.png \
			sh -eu "$scratch/web-povray.sh" && echo "ring.pov renders with the page's ring37.inc"
	else
		fail "the web page's README.txt: the page it serves saves no ring37.inc"
	fi
	rm -f "$folder/ring37.inc" "$folder/ring.png"
	(cd "$folder" && wine cmd <"$scratch/web-typed.txt" >"$scratch/web-typed.log" 2>&1) ||
		{ cat "$scratch/web-typed.log"; fail "the web page's README.txt's Windows line under wine"; }
	grep '^#declare' "$expected/ring37.inc" >"$scratch/web-declaration37"
	tr -d '\r' <"$folder/ring37.inc" | cmp -s - "$scratch/web-declaration37" ||
		fail "the web page's README.txt's Windows line wrote another ring37.inc: $(cat "$folder/ring37.inc")"
	renders "the web page's ring.pov with the Windows line's ring37.inc" "$scratch/web-render.log" "$folder" ring.png \
		sh -eu "$scratch/web-povray.sh" && echo "ring.pov renders with the Windows line's ring37.inc"
else
	fail "the web page's README.txt: the page it serves saves no ring.inc"
fi
stop_server

echo "== from source"
# The README's install from source, then its quick start, in one shell
# whose PATH does not lead to ~/.local/bin
{
	markdown_block "$src/README.md" 'install source'
	markdown_block "$src/README.md" 'quick start'
} >"$scratch/install-source.sh"
mkdir "$scratch/tmp"
(cd "$clone" && HOME=$scratch/home TMPDIR=$scratch/tmp sh -eu "$scratch/install-source.sh" >"$scratch/source.log" 2>&1) ||
	{ cat "$scratch/source.log"; fail "the README's commands for an install from source, then the quick start"; }
grep -Fxq -f "$expected/console.out" "$scratch/source.log" || fail "the install from source printed no declaration"
markdown_block "$src/README.md" 'quick start output' >"$scratch/quick-start.expected"
tail -n "$(wc -l <"$scratch/quick-start.expected")" "$scratch/source.log" | cmp -s - "$scratch/quick-start.expected" ||
	fail "the quick start after the install from source printed: $(tail -n 3 "$scratch/source.log")"
left=$(git -C "$clone" status --porcelain)
[ -z "$left" ] || fail "the install from source left files in the checkout: $left"
installed=$scratch/home/.local
mkdir "$scratch/source"
(cd "$scratch/source" && PATH="$installed/bin:$PATH" qdl 1 3 x y >console.out)
same_texts "$scratch/source" "qdl installed in ~/.local"
[ "$(PATH="$installed/bin:$PATH" man -w qdl)" = "$installed/share/man/man1/qdl.1" ] ||
	fail "man -w qdl with ~/.local/bin on PATH: $(PATH="$installed/bin:$PATH" man -w qdl 2>&1)"
# the README's uninstall, in the clone: nothing that the install wrote is left
markdown_block "$src/README.md" 'uninstall source' >"$scratch/uninstall-source.sh"
[ -s "$clone/build/install_manifest.txt" ] || fail "the install from source listed nothing in build/install_manifest.txt"
cp "$clone/build/install_manifest.txt" "$scratch/source-files"
(cd "$clone" && HOME=$scratch/home sh -eu "$scratch/uninstall-source.sh") || fail "the README's uninstall from source"
left=$(while read -r f; do if [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done <"$scratch/source-files")
[ -z "$left" ] || fail "left after the README's uninstall: $left"
grep -qx "$installed/bin/qdl" "$scratch/source-files" || fail "the install's manifest does not list $installed/bin/qdl"

echo "== making the release files"
# The README's packages for release.sh, with an apt-get that installs
# nothing and fetches nothing, but requires each package named installed
# (release.sh has just run on this machine)
mkdir "$scratch/apt-get"
cat >"$scratch/apt-get/apt-get" <<'EOF'
#!/bin/sh
[ "$1" != update ] || exit 0
[ "$1" = install ] || { echo "apt-get $1: not the README's"; exit 1; }
shift
for p; do
	dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || { echo "$p is not installed"; exit 1; }
done
EOF
chmod +x "$scratch/apt-get/apt-get"
markdown_block "$src/README.md" 'release packages' >"$scratch/release-packages.sh"
grep -q '^apt-get install ' "$scratch/release-packages.sh" || fail "the README installs no packages for release.sh"
PATH=$scratch/apt-get:$PATH sh -eu "$scratch/release-packages.sh" || fail "the README's packages for release.sh"
# one release file alone: the package, in the clone, holding what release.sh's holds
markdown_block "$src/README.md" 'release deb' >"$scratch/release-deb.sh"
if (cd "$clone" && sh -eu "$scratch/release-deb.sh" >"$scratch/release-deb.log" 2>&1); then
	dpkg-deb --contents "$clone/build-deb/$(basename "$deb")" | awk '{ print $1, $2, $6 }' >"$scratch/deb-alone"
	dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' | cmp -s - "$scratch/deb-alone" ||
		fail "the README's package alone holds another tree than release.sh's"
else
	cat "$scratch/release-deb.log"
	fail "the README's command for the package alone"
fi

if [ "$failures" -ne 0 ]; then
	echo "$failures checks of the release files failed"
	exit 1
fi
echo "the release files install and run as the README says"
