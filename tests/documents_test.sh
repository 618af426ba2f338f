#!/bin/sh
# Runs the command blocks of the README and the manual as they are written,
# each in an empty directory with the built tool on PATH as qdl, and checks
# what the documents say of them:
#  - every shell block of the Markdown documents is a marked one, run here
#    or by CI (the Install blocks by release_test.sh, the rest by .ci/run);
#  - the quick start prints what the README shows;
#  - each recipe runs without a POV-Ray warning, and its scene renders the
#    same pixels as the same scene with POV-Ray's own torus; the render
#    recipe's scene is docs/ring.pov, and a quartic left unbounded is one
#    of POV-Ray's infinite objects, a bounded one a finite object;
#  - the small-torus recipe's scene also renders as the same scene a
#    thousand times larger, and the small torus written directly does not;
#  - a file run piped to the recipe's sed gives POV-Ray a file it cannot
#    parse, as the README warns;
#  - docs/render-example.sh writes the README's picture, a PNG, to
#    torus.png in the directory it runs in;
#  - the manual's examples run, and its POV-Ray 1.0 scene is whole: read as
#    POV-Ray 3.7 reads a 1.0 scene, with the identifier renamed, it shows
#    the torus.
# Usage: documents_test.sh path/to/qdl SOURCE_DIR    Exit 77 (skipped)
# after the checks that need no renderer, where povray is missing.
# QDL_LAUNCH, if set, is the emulator that runs a cross-built qdl.
set -eu
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"

qdl=$(realpath "$1")
src=$(realpath "$2")
readme=$src/README.md
manual=$src/docs/qdl.1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/bin" "$scratch/tmp"
# shellcheck disable=SC2086 # QDL_LAUNCH is words: an emulator and its options
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${QDL_LAUNCH:-}" "$qdl" >"$scratch/bin/qdl"
chmod +x "$scratch/bin/qdl"
PATH=$scratch/bin:$PATH
# a block's mktemp makes its directories here, and they go with the scratch
export TMPDIR=$scratch/tmp

# manual NAME: the lines of a marked block of the manual, as its reader sees them
manual() {
	manual_block "$manual" "$1"
}

# run_block NAME TEXT: runs the commands in a directory of their own, named for the block
run_block() {
	dir=$scratch/$1
	mkdir "$dir"
	printf '%s\n' "$2" >"$dir.sh"
	if [ -z "$2" ]; then
		fail "$1: no such block"
		return 1
	fi
	(cd "$dir" && sh -eu "$dir.sh") >"$dir.log" 2>&1 || { cat "$dir.log"; fail "$1: the commands failed"; return 1; }
}

# Every shell block of a Markdown document is a marked one.
for doc in "$readme" "$src"/docs/*.md; do
	opened=$(grep -c '^```sh$' "$doc" || true)
	marked=$(awk '/^<!-- .* begin -->$/ { getline; if ($0 == "```sh") n++ } END { print n + 0 }' "$doc")
	[ "$opened" -eq "$marked" ] || fail "$doc: $((opened - marked)) shell blocks are not marked to be run"
done

# The quick start prints what the README shows.
if run_block quick-start "$(markdown_block "$readme" 'quick start')"; then
	markdown_block "$readme" 'quick start output' >"$scratch/quick-start.expected"
	cmp -s "$scratch/quick-start.log" "$scratch/quick-start.expected" ||
		fail "quick start: it prints what the README does not show: $(diff "$scratch/quick-start.expected" "$scratch/quick-start.log")"
fi

# The manual's examples run.
run_block examples "$(manual examples)" || true

command -v povray >/dev/null || { echo "skipped: povray is not installed (Debian: povray), so the documents are not rendered"; exit $((failures > 0 ? 1 : 77)); }

# same_as_primitive WHAT DIR SCENE: the scene renders as it does with the
# torus primitive (torus { 2, 1 }, which is qdl 1 3) in place of the quartic,
# and the torus covers part of the image
same_as_primitive() {
	what=$1 dir=$2 scene=$3
	sed 's/^object { Ring sturm/object { torus { 2, 1 sturm }/' "$dir/$scene" >"$dir/primitive.pov"
	sed '/^object { Ring/,$d' "$dir/$scene" >"$dir/empty.pov"
	grep -q '^object { torus' "$dir/primitive.pov" || { fail "$what: no object { Ring sturm ... } to compare"; return; }
	render "$dir" "$scene" quartic && render "$dir" primitive.pov primitive && render "$dir" empty.pov empty ||
		{ fail "$what: povray failed"; return; }
	same_pixels "$what" "$dir/quartic.rgb" "$dir/primitive.rgb" "$dir/empty.rgb"
}

# recipe WHAT NAME TEXT SCENE IMAGE: runs a rendering recipe, which must warn of nothing
recipe() {
	what=$1 name=$2
	run_block "$name" "$3" || return 1
	rendered_cleanly "$what" "$scratch/$name.log" "$scratch/$name/$5" || return 1
	same_as_primitive "$what" "$scratch/$name" "$4"
}

for doc in readme manual; do
	if [ $doc = readme ]; then text=$(markdown_block "$readme" 'recipe render'); else text=$(manual 'recipe render'); fi
	recipe "the $doc's render recipe" "render-$doc" "$text" ring.pov ring.png || continue
	grep -v '^//' "$src/docs/ring.pov" | cmp -s - "$scratch/render-$doc/ring.pov" ||
		fail "the $doc's render recipe: its scene is not docs/ring.pov"
	grep -q 'Infinite Objects: *1$' "$scratch/render-$doc.log" ||
		fail "the $doc's render recipe: the unbounded quartic is not an infinite object"
done

if recipe "the placing recipe" place "$(markdown_block "$readme" 'recipe place')" placed.pov placed.png; then
	grep -q 'Finite Objects: *1$' "$scratch/place.log" || fail "the placing recipe: the bounded quartic is not finite"
fi

# The small torus: its scene renders as torus { 2, 1 } scaled down, and as
# the whole scene a thousand times larger (camera, light and torus); the
# torus written directly at the small size does not.
if recipe "the small-torus recipe" small "$(markdown_block "$readme" 'recipe small')" small.pov small.png; then
	dir=$scratch/small
	sed -e 's/<0, 0.006, -0.008>/<0, 6, -8>/' -e 's/<0.01, 0.02, -0.01>/<10, 20, -10>/' -e 's/ scale 0.001//' \
		"$dir/small.pov" >"$dir/large.pov"
	qdl 0.001 0.003 "$dir/direct.inc" >/dev/null
	sed 's/^#declare torus = /#declare Ring = /' "$dir/direct.inc" >"$dir/direct37.inc"
	sed -e 's/"ring37.inc"/"direct37.inc"/' -e 's/ scale 0.001//' "$dir/small.pov" >"$dir/direct.pov"
	if render "$dir" large.pov large && render "$dir" direct.pov direct; then
		[ "$(differing_bytes "$dir/quartic.rgb" "$dir/large.rgb")" -eq 0 ] ||
			fail "the small-torus recipe: its scene renders otherwise a thousand times larger"
		[ "$(differing_bytes "$dir/direct.rgb" "$dir/large.rgb")" -gt 0 ] ||
			fail "the small-torus recipe: qdl 0.001 0.003 renders as the small torus, as the README says it does not"
	else
		fail "the small-torus recipe: povray failed"
	fi
fi

# The console line, through the same sed, in the render recipe's scene.
if run_block console "$(markdown_block "$readme" 'recipe console')"; then
	grep -v '^//' "$src/docs/ring.pov" >"$scratch/console/ring.pov"
	same_as_primitive "the console recipe" "$scratch/console" ring.pov
fi

# own_dev COMMANDS: runs the shell commands with a /dev of their own, in a
# mount namespace of their own: a tmpfs holding null and the standard
# streams' links, so that a wrong tool run as root that replaces or removes
# what a name in /dev leads to harms only these; fails where that cannot be
# had (not root, no unshare)
own_dev() {
	unshare --mount --propagation private sh -euc '
		mount -t tmpfs -o mode=0755 qdl-dev /dev
		mknod -m 666 /dev/null c 1 3
		ln -s /proc/self/fd/0 /dev/stdin
		ln -s /proc/self/fd/1 /dev/stdout
		ln -s /proc/self/fd/2 /dev/stderr
		ln -s /proc/self/fd /dev/fd
		'"$1"
}

# A file run through a pipe: the report lines follow the declaration.
mkdir "$scratch/piped"
grep -v '^//' "$src/docs/ring.pov" >"$scratch/piped/ring.pov"
if ! own_dev true 2>/dev/null; then
	echo "skipped: a file run piped to sed names /dev/stdout, and runs only with a /dev of its own: a mount namespace and device nodes, which only root can make"
elif ! own_dev "qdl 1 3 /dev/stdout | sed 's/^#declare torus = /#declare Ring = /' >'$scratch/piped/ring37.inc'"; then
	fail "a file run piped to sed: the commands failed"
elif ! grep -q '^#declare Ring = quartic' "$scratch/piped/ring37.inc" ||
	! tail -n 1 "$scratch/piped/ring37.inc" | grep -q 'generated as: /dev/stdout$'; then
	fail "a file run piped to sed: not the declaration followed by the report: $(cat "$scratch/piped/ring37.inc")"
elif render "$scratch/piped" ring.pov piped >/dev/null; then
	fail "a file run piped to sed: POV-Ray parsed it"
else
	echo "ok   a file run piped to sed: POV-Ray cannot parse it"
fi

# The README's picture: docs/render-example.sh renders it to torus.png in
# the directory it runs in.
mkdir "$scratch/picture"
if (cd "$scratch/picture" && sh "$src/docs/render-example.sh" "$scratch/bin/qdl") >"$scratch/picture.log" 2>&1 &&
	is_png "$scratch/picture/torus.png"; then
	echo "ok   docs/render-example.sh: a PNG, torus.png, in the directory it runs in"
else
	cat "$scratch/picture.log"
	fail "docs/render-example.sh: no PNG torus.png in the directory it runs in"
fi

# The manual's POV-Ray 1.0 scene, read as 3.7 reads a 1.0 scene.
mkdir "$scratch/scene-1.0"
qdl 1 3 "$scratch/scene-1.0/ring.inc" >/dev/null
sed 's/^#declare torus = /#declare Ring = /' "$scratch/scene-1.0/ring.inc" >"$scratch/scene-1.0/ring37.inc"
{
	echo '#version 1.0;'
	manual 'scene 1.0' | sed -e 's/"ring.inc"/"ring37.inc"/' -e 's/quartic { torus }/quartic { Ring }/'
} >"$scratch/scene-1.0/scene.pov"
sed '/^object/d' "$scratch/scene-1.0/scene.pov" >"$scratch/scene-1.0/empty.pov"
if render "$scratch/scene-1.0" scene.pov scene && render "$scratch/scene-1.0" empty.pov empty &&
	[ "$(differing_bytes "$scratch/scene-1.0/scene.rgb" "$scratch/scene-1.0/empty.rgb")" -gt $((W * H * 3 / 50)) ]; then
	echo "ok   the manual's 1.0 scene: it shows the torus"
else
	fail "the manual's 1.0 scene does not show the torus"
fi

exit $((failures > 0))
