#!/usr/bin/env bash
# The web service under load on loopback:
#   1. read throughput of market search, preset look-ups and pack listings (wrk, 8 and 64 connections), beside the
#      same-run anchor: a plain cpp-httplib server answering a fixed small JSON and a static file; then each
#      read beside the anchor sending the service's own answer bodies: cached (the anchor sends the body and
#      the service answers a repeated form from its cache) and uncached (every request a form of its own, so
#      the service asks the database each time, and the anchor runs its own straightforward query for that
#      read on the same database, reading every row the answer holds, before sending the body);
#   2. logins per second and read latency while 32 connections flood the login;
#   3. read latency beside 64 stalled connections, then beside 64 slow readers of a 20 MB file and
#      64 slow senders of bodies;
#   4. peak memory while four clients each stream a 700 MB body at an upload.
# The service (and the anchor) run pinned to one core (SERVICE_CPU, default 2), the load on another
# (LOAD_CPU, default 3).
# Usage: bench/service_throughput.sh [seconds per run, default 15] [connection counts, default "8 64"]
#   SAME_BODIES_ONLY=1 runs only the cached and uncached comparisons with the service's own bodies;
#   ONLY_READS="list_packs ..." limits them to those reads; REPEATS and PAIR_SECONDS set their pairs.
# Needs a built tree (scripts/build: the service and the anchor, bench/service_anchor.cpp), wrk (Debian:
# apt-get install wrk; installed here when missing and apt-get is usable) and python3.
# Not part of the test suite; every run is bounded by its time or size.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_RUN=${1:-15}
CONNECTION_COUNTS=${2:-8 64}
BIN=${BUILD_DIR:-build}/src/service/rondivo_service
ANCHOR_BIN=${BUILD_DIR:-build}/bench/rondivo_service_anchor
SAME_BODIES_ONLY=${SAME_BODIES_ONLY:-0}
ONLY_READS=${ONLY_READS:-}
SERVICE_CPU=${SERVICE_CPU:-2}
LOAD_CPU=${LOAD_CPU:-3}
command -v wrk > /dev/null || [ "$(id -u)" != 0 ] || apt-get install -y wrk > /dev/null 2>&1 || true
command -v wrk > /dev/null || { echo "wrk is needed: apt-get install wrk" >&2; exit 2; }
command -v python3 > /dev/null || { echo "python3 is needed" >&2; exit 2; }
[ -x "$ANCHOR_BIN" ] || { echo "build the anchor first: scripts/build --target rondivo_service_anchor" >&2; exit 2; }
WORK=$(mktemp -d)
PID=
ANCHOR_PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; [ -n "$ANCHOR_PID" ] && kill $ANCHOR_PID 2>/dev/null; wait 2>/dev/null || true; rm -rf "$WORK"' EXIT
LOAD="taskset -c $LOAD_CPU"

echo "machine: $(nproc) cores; load: $(uptime | sed 's/.*load average: //')"

# A catalogue as large as the market's: 2000 clips, and 10000 presets in 200 packs of 50 (each
# pack's presets spread over the whole id range, as a catalogue grown over the years has them).
CAT=$WORK/catalogue
mkdir -p "$CAT"
{
  printf 'id\tkind\tproduct\tname\tproducer\tprice\timage\tinstaller\n'
  for p in $(seq 1 200); do printf '%d\tpreset\tRondivo\tPack %d\t\t5\t\t\n' "$p" "$p"; done
  printf '1000\tclip\t\tDrums\tBeatsmith\t5\t\t\n'
} > "$CAT/packs.tsv"
{
  printf 'id\tpack_id\tproduct\tname\tprice\tversion\ttags\tcomments\tfile\tasset_clip_id\tthumb\n'
  for i in $(seq 1 10000); do printf '%d\t%d\tRondivo\tPreset %d\t1\t8.28\twide warm\t\t\t-1\t\n' "$i" $(( (i % 200) + 1 )) "$i"; done
} > "$CAT/presets.tsv"
{
  printf 'id\tpack_id\ttitle\tfilename\tproducer\tartist\tgenre\ttype\tbpm\tlength\tprice\tfile\tpreview\tthumb\n'
  for i in $(seq 1 2000); do printf '%d\t1000\tLoop %d kick\tloop%d.wav\tBeatsmith\tArtist %d\thouse\tloop\t%d\t8\t1\t\t\t\n' "$i" "$i" "$i" $(( i % 50 )) $(( 80 + i % 60 )); done
  # A free 20 MB file for the slow readers.
  printf '5000\t1000\tLong take\tlong.wav\tBeatsmith\tArtist\thouse\tloop\t120\t600\t0\tclips/long.wav\t\t\n'
} > "$CAT/clips.tsv"
mkdir -p "$CAT/files/clips"
head -c 20000000 /dev/zero > "$CAT/files/clips/long.wav"

"$BIN" import --data "$WORK/data" --catalogue "$CAT"
# Throttles off for the flood: it measures the password checks themselves, not the refusals.
taskset -c "$SERVICE_CPU" "$BIN" serve --host 127.0.0.1 --port 0 --port-file "$WORK/port" --data "$WORK/data" \
  --login-failures 1000000 --login-failures-per-address 1000000 > /dev/null &
PID=$!

# The anchor (bench/service_anchor.cpp): what plain cpp-httplib does on the same core with a fixed answer
# and a static file; and, under /same/NAME and /sql/NAME, the service's own answer body for one of the reads,
# sent as it is or after the anchor's own straightforward query for that read on the service's database
# (every row and column of the answer read; the body is not rebuilt from them, which leaves the anchor the
# lighter side).
mkdir -p "$WORK/anchor-files" "$WORK/bodies"
head -c 4096 /dev/zero > "$WORK/anchor-files/small.bin"
for _ in $(seq 1 200); do [ -f "$WORK/port" ] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")
BASE="http://127.0.0.1:$PORT"
# The reads compared with the same bodies: name, path, form and, for a slow one, the least length of its
# uncached runs in seconds (at 60 answers a second a 3 s run holds too few to compare).
READS=("search_audio|audioclip/search_audio/|search=kick&searchPlatform=QV%20Rondivo&page=3&bpm_low=90&bpm_high=120"
       "get_presets|presets/get_presets/|product_name=Rondivo&user_email=&page=1&pack_id=200"
       "get_preset|presets/get_preset/|preset_id=250"
       "list_packs|presets/list_packs/|product=Rondivo|10")
for READ in "${READS[@]}"; do
  IFS='|' read -r NAME ENDPOINT_PATH FORM _ <<< "$READ"
  curl -s -d "$FORM" "$BASE/$ENDPOINT_PATH" > "$WORK/bodies/$NAME.json"
  [ -s "$WORK/bodies/$NAME.json" ] || { echo "no answer from $ENDPOINT_PATH" >&2; exit 1; }
done
taskset -c "$SERVICE_CPU" "$ANCHOR_BIN" "$WORK/anchor-files" "$WORK/anchor-port" "$WORK/data/rondivo.sqlite" "$WORK/bodies" &
ANCHOR_PID=$!
for _ in $(seq 1 200); do [ -s "$WORK/anchor-port" ] && break; sleep 0.05; done
ANCHOR="http://127.0.0.1:$(cat "$WORK/anchor-port")"

post_script() { # $1: file, $2: form body
  cat > "$1" <<LUA
wrk.method = "POST"
wrk.body = "$2"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
}

summary() { grep -E 'Requests/sec|  50%|  99%|Non-2xx|Socket errors|^status' | sed 's/^/    /' || true; }

# Adds a count of answers by status to a wrk script.
count_statuses() { # $1: file
  cat >> "$1" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) statuses = {} end
function response(status, headers, body) statuses[status] = (statuses[status] or 0) + 1 end
function done(summary, latency, requests)
  local total = {}
  for _, t in ipairs(threads) do
    for k, v in pairs(t:get("statuses")) do total[k] = (total[k] or 0) + v end
  end
  for k, v in pairs(total) do
    io.write(string.format("status %d: %d answers, %.1f per second\n", k, v, v / (summary.duration / 1e6)))
  end
end
LUA
}

run() { # $1: label, $2: path, $3: body, $4: connections
  post_script "$WORK/post.lua" "$3"
  echo "== $1, $4 connections, ${SECONDS_PER_RUN} s"
  $LOAD wrk -t2 -c"$4" -d"${SECONDS_PER_RUN}s" --latency -s "$WORK/post.lua" "${5:-$BASE}/$2" | summary
}

# One form for every request of a run (answered from the service's cache once it has it), or a form of its
# own for each (an unused field numbered per wrk thread and request), which no cache can have answered.
same_form_script() { # $1: file, $2: form
  post_script "$1" "$2"
}
own_form_script() { # $1: file, $2: form
  cat > "$1" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
end
local n = 0
function request()
  n = n + 1
  return wrk.format(nil, nil, nil, "$2&n=" .. tid .. "-" .. n)
end
LUA
}

# The service's reads against the anchor sending the same bodies, in interleaved pairs as below.
same_bodies() {
  for CONNECTIONS in $CONNECTION_COUNTS; do
    for MODE in cached uncached; do
      echo "== same bodies, $MODE, $CONNECTIONS connections, $REPEATS pairs of ${PAIR_SECONDS} s runs (slow reads longer) (anchor: $([ $MODE = cached ] && echo 'sends the body' || echo 'its own query, then the body'))"
      for READ in "${READS[@]}"; do
        IFS='|' read -r NAME ENDPOINT_PATH FORM LEAST_SECONDS <<< "$READ"
        [ -z "$ONLY_READS" ] || [[ " $ONLY_READS " == *" $NAME "* ]] || continue
        if [ "$MODE" = cached ]; then
          same_form_script "$WORK/pair.lua" "$FORM"
          ANCHOR_PATH=same/$NAME
        else
          own_form_script "$WORK/pair.lua" "$FORM"
          ANCHOR_PATH=sql/$NAME
        fi
        RUN_SECONDS=$PAIR_SECONDS
        [ "$MODE" = uncached ] && [ -n "$LEAST_SECONDS" ] && [ "$LEAST_SECONDS" -gt "$RUN_SECONDS" ] && RUN_SECONDS=$LEAST_SECONDS
        PAIRS=
        for _ in $(seq 1 "$REPEATS"); do
          # wrk gives up on an answer after 2 s by default and counts it as no answer at all: the
          # slowest read (the whole pack list) behind 64 connections on one core comes near that.
          A=$($LOAD wrk -t2 -c"$CONNECTIONS" -d"${RUN_SECONDS}s" --timeout 30s -s "$WORK/pair.lua" "$ANCHOR/$ANCHOR_PATH" | rate)
          S=$($LOAD wrk -t2 -c"$CONNECTIONS" -d"${RUN_SECONDS}s" --timeout 30s -s "$WORK/pair.lua" "$BASE/$ENDPOINT_PATH" | rate)
          PAIRS="$PAIRS $A:$S"
        done
        python3 - "$NAME" $PAIRS <<'PY'
import statistics, sys
name, pairs = sys.argv[1], [p.split(":") for p in sys.argv[2:]]
ratios = [float(s) / float(a) for a, s in pairs if float(a) > 0]
print("    %-13s median ratio %.2f  (pairs, anchor:service req/s: %s)" % (name, statistics.median(ratios) if ratios else 0.0,
      " ".join("%.0f:%.0f" % (float(a), float(s)) for a, s in pairs)))
PY
      done
    done
  done
  echo "    body bytes: $(for READ in "${READS[@]}"; do IFS='|' read -r NAME _ _ <<< "$READ"; printf '%s %s  ' "$NAME" "$(wc -c < "$WORK/bodies/$NAME.json")"; done)"
}

REPEATS=${REPEATS:-5}
PAIR_SECONDS=${PAIR_SECONDS:-3}
rate() { sed -n 's/^Requests\/sec: *//p'; }
if [ "$SAME_BODIES_ONLY" = 1 ]; then
  same_bodies
  exit 0
fi

for CONNECTIONS in $CONNECTION_COUNTS; do
  run "anchor: fixed small JSON" "json" "search=kick" "$CONNECTIONS" "$ANCHOR"
  echo "== anchor: static 4 KB file, $CONNECTIONS connections, ${SECONDS_PER_RUN} s"
  $LOAD wrk -t2 -c"$CONNECTIONS" -d"${SECONDS_PER_RUN}s" --latency "$ANCHOR/files/small.bin" | summary
  run "search_audio (words, tempo window, page 3)" "audioclip/search_audio/" "search=kick&searchPlatform=QV%20Rondivo&page=3&bpm_low=90&bpm_high=120" "$CONNECTIONS"
  run "get_presets (product, pack)" "presets/get_presets/" "product_name=Rondivo&user_email=&page=1&pack_id=200" "$CONNECTIONS"
  run "get_preset (by id)" "presets/get_preset/" "preset_id=250" "$CONNECTIONS"
  run "list_packs (200 packs, 10000 preset names)" "presets/list_packs/" "product=Rondivo" "$CONNECTIONS"
done

# Ratios to the anchor in pairs: each endpoint run right after an anchor run of the same length,
# REPEATS times over, so a spell of load on the shared machine falls on both; the median of the
# pairs' ratios is reported.
for CONNECTIONS in $CONNECTION_COUNTS; do
  echo "== ratios to the anchor's fixed JSON, $CONNECTIONS connections, $REPEATS pairs of ${PAIR_SECONDS} s runs"
  for ENDPOINT in "search_audio|audioclip/search_audio/|search=kick&searchPlatform=QV%20Rondivo&page=3&bpm_low=90&bpm_high=120" \
                  "get_presets|presets/get_presets/|product_name=Rondivo&user_email=&page=1&pack_id=200" \
                  "get_preset|presets/get_preset/|preset_id=250" \
                  "list_packs|presets/list_packs/|product=Rondivo"; do
    IFS='|' read -r NAME ENDPOINT_PATH FORM <<< "$ENDPOINT"
    post_script "$WORK/pair.lua" "$FORM"
    post_script "$WORK/anchor.lua" "search=kick"
    PAIRS=
    for _ in $(seq 1 "$REPEATS"); do
      A=$($LOAD wrk -t2 -c"$CONNECTIONS" -d"${PAIR_SECONDS}s" -s "$WORK/anchor.lua" "$ANCHOR/json" | rate)
      S=$($LOAD wrk -t2 -c"$CONNECTIONS" -d"${PAIR_SECONDS}s" -s "$WORK/pair.lua" "$BASE/$ENDPOINT_PATH" | rate)
      PAIRS="$PAIRS $A:$S"
    done
    python3 - "$NAME" $PAIRS <<'PY'
import statistics, sys
name, pairs = sys.argv[1], [p.split(":") for p in sys.argv[2:]]
ratios = [float(s) / float(a) for a, s in pairs if float(a) > 0]
print("    %-13s median ratio %.2f  (pairs, anchor:service req/s: %s)" % (name, statistics.median(ratios) if ratios else 0.0,
      " ".join("%.0f:%.0f" % (float(a), float(s)) for a, s in pairs)))
PY
  done
done

same_bodies

# Logins: 32 connections try wrong passwords while 8 others read.
post_script "$WORK/login.lua" "email=nobody%40example.com&password=wrong%20horse"
count_statuses "$WORK/login.lua"
post_script "$WORK/read.lua" "preset_id=250"
echo "== login flood (32 connections) with reads (8 connections), ${SECONDS_PER_RUN} s"
$LOAD wrk -t2 -c32 -d"${SECONDS_PER_RUN}s" --latency -s "$WORK/login.lua" "$BASE/customer/login/" > "$WORK/logins.txt" &
FLOOD=$!
$LOAD wrk -t2 -c8 -d"${SECONDS_PER_RUN}s" --latency -s "$WORK/read.lua" "$BASE/presets/get_preset/" > "$WORK/reads.txt"
wait $FLOOD
echo "  logins (401 is the expected answer; 429 means this address had its share of checks under way, 503 a full queue):"
summary < "$WORK/logins.txt"
echo "  reads during the flood:"
summary < "$WORK/reads.txt"

# Reads while 64 clients hold connections open: silent, a head that never ends, a body that stalls.
echo "== reads (8 connections) beside 64 stalled connections, ${SECONDS_PER_RUN} s"
python3 - "$PORT" "$SECONDS_PER_RUN" <<'PY' &
import socket, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
def stall(i):
    s = socket.create_connection(("127.0.0.1", port))
    if i % 3 == 1:
        s.sendall(b"POST /customer/login/ HTTP/1.1\r\nHost: x\r\n")
    elif i % 3 == 2:
        s.sendall(b"POST /customer/login/ HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nemail=a&pa")
    s.setblocking(False)
    return s

# The service drops them at its deadlines; they come straight back.
held = [stall(i) for i in range(64)]
end = time.time() + seconds + 2
while time.time() < end:
    time.sleep(0.2)
    for i, s in enumerate(held):
        try:
            gone = s.recv(4096) is not None
        except BlockingIOError:
            gone = False
        except OSError:
            gone = True
        if gone:
            s.close()
            held[i] = stall(i)
PY
HOLDER=$!
sleep 1
$LOAD wrk -t2 -c8 -d"${SECONDS_PER_RUN}s" --latency -s "$WORK/read.lua" "$BASE/presets/get_preset/" | summary
wait $HOLDER

# Reads while 64 clients read a 20 MB file at 2 KB/s and 64 others send bodies 100 bytes at a time.
echo "== reads (8 connections) beside 64 slow readers and 64 slow senders, ${SECONDS_PER_RUN} s"
$LOAD python3 - "$PORT" "$SECONDS_PER_RUN" <<'PY' &
import socket, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
def reader():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET /market-store/clips/long.wav HTTP/1.1\r\nHost: x\r\n\r\n")
    s.setblocking(False)
    return s
def sender():
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /customer/login/ HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n")
    s.setblocking(False)
    return s
readers = [reader() for _ in range(64)]
senders = [sender() for _ in range(64)]
cut = 0
end = time.time() + seconds + 2
while time.time() < end:
    time.sleep(0.5)
    for group, make in ((readers, reader), (senders, sender)):
        for i, s in enumerate(group):
            try:
                if make is sender:
                    s.send(b"x" * 50)
                data = s.recv(1024 if make is reader else 65536)
                gone = not data
            except BlockingIOError:
                gone = False
            except OSError:
                gone = True
            if gone:
                cut += 1
                s.close()
                group[i] = make()
print("    slow clients cut by the service and reconnected: %d" % cut)
PY
SLOW=$!
sleep 1
$LOAD wrk -t2 -c8 -d"${SECONDS_PER_RUN}s" --latency -s "$WORK/read.lua" "$BASE/presets/get_preset/" | summary
wait $SLOW

# Memory: four signed-in clients each stream 700 MB of chunked multipart at an upload.
echo "== four 700 MB chunked uploads at once"
TOKEN=
for _ in $(seq 1 20); do
  TOKEN=$(curl -s -d 'email=big%40example.com&password=correct%20horse&user_name=big' "$BASE/customer/register/" \
    | python3 -c 'import json, sys; print(json.load(sys.stdin).get("token", ""))')
  [ -n "$TOKEN" ] && break
  sleep 1
done
hwm() { grep VmHWM "/proc/$PID/status" | awk '{ print $2 / 1024 " MB" }'; }
echo "    peak memory before: $(hwm)"
python3 - "$PORT" "$TOKEN" <<'PY'
import socket, sys, threading
port, token = int(sys.argv[1]), sys.argv[2]
offered = 700 * 1024 * 1024
results = [None] * 4

def chunk(data):
    return b"%x\r\n" % len(data) + data + b"\r\n"

def client(i):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(("POST /audioclip/upload_audio/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n\r\n").encode())
    s.sendall(chunk(b'--b\r\nContent-Disposition: form-data; name="audio_file"; filename="a.wav"\r\n\r\n'))
    piece, sent = chunk(b"z" * (1 << 20)), 0
    s.setblocking(False)
    answer = b""
    while sent < offered:
        try:
            answer += s.recv(4096)
            if answer:
                break
        except BlockingIOError:
            pass
        try:
            s.setblocking(True)
            s.sendall(piece)
            s.setblocking(False)
            sent += len(piece)
        except OSError:
            break
    s.setblocking(True)
    s.settimeout(30)
    try:
        while b"\r\n\r\n" not in answer:
            more = s.recv(4096)
            if not more:
                break
            answer += more
    except OSError:
        pass
    results[i] = (answer.split(b"\r\n")[0].decode(errors="replace"), sent)

threads = [threading.Thread(target=client, args=(i,)) for i in range(4)]
for t in threads: t.start()
for t in threads: t.join()
for i, (status, sent) in enumerate(results):
    print("    client %d: %s after %d MB sent" % (i, status or "no answer", sent // (1024 * 1024)))
PY
echo "    peak memory after: $(hwm)"
