#!/usr/bin/env bash
# Times `kymo render` and the matplotlib peer as whole processes drawing the same figure
# (16000 samples of PTB s0010_re, traces on, 1000 x 700) to PNG.
# Usage: bench/peers/compare.sh [BUILD_DIR] [RECORD.hea]   (needs: scripts/install-deps --bench)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
record="${2:-$here/../../../shared/data/ptb/s0010_re.hea}"
kymo="$build/bin/kymo"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
[ -x "$kymo" ] || { echo "compare.sh: no $kymo (build first)" >&2; exit 1; }
[ -f "$record" ] || { echo "compare.sh: no recording $record" >&2; exit 1; }
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || { echo "compare.sh: python3-matplotlib is missing (scripts/install-deps --bench)" >&2; exit 1; }

traces=()
if "$kymo" render --help | grep -q -- '--traces'; then traces=(--traces); else
  echo "compare.sh: this kymo has no --traces option: its figure leaves the traces out" >&2
fi
k=("$kymo" render "$record" --select '#0:#16000' --size 1015x715 "${traces[@]}" -o "$out/kymo.png")
m=(/usr/bin/python3 "$here/axis_figure.py" "$record" --select '#0:#16000' --size 1000x700 -o "$out/peer.png")
quote() { printf '%q ' "$@"; }
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 2 --runs "${RUNS:-20}" --export-json "$out/times.json" "$(quote "${k[@]}")" "$(quote "${m[@]}")"
  # hyperfine's summary is a ratio of means, which one stalled run on a shared machine can
  # move by a tenth: the ratio of medians beside it.
  /usr/bin/python3 - "$out/times.json" <<'PY'
import json, sys
kymo, peer = (r["median"] for r in json.load(open(sys.argv[1]))["results"])
print(f"medians: kymo render {kymo * 1000:.2f} ms, peer {peer * 1000:.1f} ms: {peer / kymo:.1f} times faster")
PY
else
  for name in k m; do
    declare -n cmd=$name
    runs=${RUNS:-10}
    start=$(date +%s.%N)
    for _ in $(seq "$runs"); do "${cmd[@]}" >/dev/null 2>&1; done
    end=$(date +%s.%N)
    echo "$(basename "${cmd[0]}") ${cmd[1]}: $(echo "($end - $start) / $runs * 1000" | bc -l | cut -c1-7) ms a run"
  done
fi
