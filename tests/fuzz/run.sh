#!/bin/sh
# Builds the libFuzzer target with clang (the "fuzz" preset, in build-fuzz),
# replays the seeds and every kept regression input, then fuzzes for a
# bounded time.  Any finding fails the run and is copied to
# tests/fuzz/regressions/ to be kept.
# Usage: tests/fuzz/run.sh SECONDS
set -eu
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)

cd "$here/../.."
cmake --preset fuzz
cmake --build build-fuzz --target fuzz_generator
fuzzer=$(realpath build-fuzz/tests/fuzz/fuzz_generator)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/findings"

status=0
# given files rather than folders, libFuzzer runs each one once
find "$here/seeds" "$here/regressions" -type f ! -name .keep -exec "$fuzzer" {} + || status=$?
if [ "$status" -eq 0 ]; then
	"$fuzzer" -max_total_time="$seconds" -max_len=2048 -timeout=10 \
		-artifact_prefix="$work/findings/" "$work/corpus" "$here/seeds" || status=$?
fi
if [ "$status" -ne 0 ]; then
	cp "$work"/findings/* "$here/regressions/" 2>/dev/null || true
	echo "fuzzing found a fault; its input is kept in tests/fuzz/regressions/" >&2
	exit 1
fi
echo "fuzzing: no finding in $seconds s"
