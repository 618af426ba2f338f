#!/bin/sh
# Makes the four release files and gathers them in dist/: the Debian
# package, the static Linux tool, the Windows zip and the web page's zip,
# each through its own workflow preset (configure, build, and package with
# CPack; the web page's zip is made by its build) in a build directory
# made anew, so that nothing of an earlier epoch is kept.  The bytes
# depend on the sources alone: every date in them is SOURCE_DATE_EPOCH (the
# last commit's time, unless it is set), in UTC, which the zip's DOS times
# are written in.
# Usage: packaging/release.sh    Needs what .ci/run installs.
set -eu
cd "$(dirname "$0")/.."

: "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C

rm -rf dist
mkdir dist
for preset in deb musl windows-zip web-zip; do
	rm -rf "build-$preset"
	cmake --workflow --preset "$preset"
done
cp build-deb/*.deb build-musl/*.tar.gz build-windows-zip/*.zip build-web-zip/*.zip dist/
ls -l dist
