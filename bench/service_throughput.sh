#!/usr/bin/env bash
# Read throughput of the web service on loopback: market search and preset look-up under wrk.
# Usage: bench/service_throughput.sh [seconds per run, default 5] [connections, default 32]
# Needs a built tree (scripts/build) and wrk.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_RUN=${1:-5}
CONNECTIONS=${2:-32}
BIN=${BUILD_DIR:-build}/src/service/rondivo_service
WORK=$(mktemp -d)
trap 'kill $PID 2>/dev/null || true; wait $PID 2>/dev/null || true; rm -rf "$WORK"' EXIT

# A catalogue of 2000 clips and 500 presets in 20 packs.
CAT=$WORK/catalogue
mkdir -p "$CAT"
{
  printf 'id\tkind\tproduct\tname\tproducer\tprice\timage\tinstaller\n'
  for p in $(seq 1 20); do printf '%d\tpreset\tRondivo\tPack %d\t\t5\t\t\n' "$p" "$p"; done
  printf '100\tclip\t\tDrums\tBeatsmith\t5\t\t\n'
} > "$CAT/packs.tsv"
{
  printf 'id\tpack_id\tproduct\tname\tprice\tversion\ttags\tcomments\tfile\tasset_clip_id\tthumb\n'
  for i in $(seq 1 500); do printf '%d\t%d\tRondivo\tPreset %d\t1\t8.28\twide warm\t\t\t-1\t\n' "$i" $(( (i % 20) + 1 )) "$i"; done
} > "$CAT/presets.tsv"
{
  printf 'id\tpack_id\ttitle\tfilename\tproducer\tartist\tgenre\ttype\tbpm\tlength\tprice\tfile\tpreview\tthumb\n'
  for i in $(seq 1 2000); do printf '%d\t100\tLoop %d kick\tloop%d.wav\tBeatsmith\tArtist %d\thouse\tloop\t%d\t8\t1\t\t\t\n' "$i" "$i" "$i" $(( i % 50 )) $(( 80 + i % 60 )); done
} > "$CAT/clips.tsv"

"$BIN" import --data "$WORK/data" --catalogue "$CAT"
"$BIN" serve --host 127.0.0.1 --port 0 --port-file "$WORK/port" --data "$WORK/data" --threads 8 > /dev/null &
PID=$!
for _ in $(seq 1 100); do [ -f "$WORK/port" ] && break; sleep 0.05; done
BASE="http://127.0.0.1:$(cat "$WORK/port")"

post_script() { # $1: form body
  cat > "$WORK/post.lua" <<LUA
wrk.method = "POST"
wrk.body = "$1"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
}

run() { # $1: label, $2: path, $3: body
  post_script "$3"
  echo "== $1"
  wrk -t2 -c"$CONNECTIONS" -d"${SECONDS_PER_RUN}s" --latency -s "$WORK/post.lua" "$BASE/$2" \
    | grep -E 'Requests/sec|  99%|Non-2xx|Socket errors' || true
}

run "search_audio (words, tempo window, page 3)" "audioclip/search_audio/" "search=kick&searchPlatform=QV%20Rondivo&page=3&bpm_low=90&bpm_high=120"
run "get_presets (product, pack)" "presets/get_presets/" "product_name=Rondivo&user_email=&page=1&pack_id=7"
run "get_preset (by id)" "presets/get_preset/" "preset_id=250"
