#!/bin/sh
# Makes the release files and gathers them in dist/: the Debian package,
# the static Linux tools for x86-64, 64-bit ARM and 32-bit ARM, the
# Windows zip and the web page's zip, each through its own workflow preset
# (configure, build, package with CPack) in a build directory made anew, so
# that nothing of an earlier epoch is kept.  The bytes depend on the
# sources alone: every date in them is SOURCE_DATE_EPOCH (the last commit's
# time, unless it is set), in UTC, which the zips' DOS times are written
# in; the modes and owners
# are set where each file is packed (packaging/modes.cmake and
# archive.cmake), but for those of the three members that CPack writes
# into a .deb itself (debian-binary, control.tar.gz and data.tar.gz),
# which follow the umask: the script makes the package alone under umask
# 022, so that a build under any other umask still shows whether a mode
# leaks into the other files.
# Usage: packaging/release.sh    Needs the packages that the README's
# "Making the release files" installs.
set -eu
cd "$(dirname "$0")/.."

: "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C

rm -rf dist
mkdir dist
# every workflow preset of CMakePresets.json makes one release file, which
# CPack leaves at the top of the preset's build directory
presets=$(cmake --workflow --list-presets | sed -n 's/^  "\(.*\)".*$/\1/p')
[ -n "$presets" ] || { echo "release.sh: no workflow presets"; exit 1; }
for preset in $presets; do
	rm -rf "build-$preset"
	if [ "$preset" = deb ]; then
		(umask 022 && cmake --workflow --preset "$preset")
	else
		cmake --workflow --preset "$preset"
	fi
	made=$(find "build-$preset" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \))
	[ "$(echo "$made" | wc -w)" -eq 1 ] || { echo "release.sh: the $preset preset made not one release file: $made"; exit 1; }
	cp "$made" dist/
done
ls -l dist
