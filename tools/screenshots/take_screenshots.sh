#!/usr/bin/env bash
# Takes pictures of the application's windows for a look by eye:
#   tools/screenshots/take_screenshots.sh [OUTDIR]     (default /tmp/quorvel-screenshots)
# Needs a build (scripts/test or scripts/run). Starts its own X server and file server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="$root/build/bin"
out="${1:-/tmp/quorvel-screenshots}"
dicom="${QUORVEL_SCREENSHOT_SERIES:-$root/../shared/testdata/dicom/dcm_qa_decubitus/In/HFS/3_t1_fl2d_sag}"
[ -x "$bin/quorvel_screenshot_tour" ] || { echo "build first (scripts/test)" >&2; exit 1; }
[ -d "$dicom" ] || { echo "no DICOM series at $dicom (set QUORVEL_SCREENSHOT_SERIES)" >&2; exit 1; }

work="$(mktemp -d)"
mkdir -p "$out" "$work/data" "$work/files"
display=":$((500 + RANDOM % 400))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
"$bin/quorvel_fileserver" --data "$work/data" --port 0 >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q "listening on" "$work/server.log" 2>/dev/null && break; sleep 0.1; done
port="$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)"
[ -n "$port" ] || { echo "the file server did not start" >&2; exit 1; }
printf 'look\n' | "$bin/quorvel_fileserver" --data "$work/data" adduser demo >/dev/null

cd "$root/resources"  # the login window's pictures
DISPLAY="$display" "$bin/quorvel_screenshot_tour" "$out" 127.0.0.1 "$port" demo look "$dicom" "$work/files"
