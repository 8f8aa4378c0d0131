#!/usr/bin/env bash
# Memory follows what a command needs, never what a file's header claims:
# the two hostile files of this kind, as sparse files, under an address-space
# limit (prlimit --as) and a timeout, with the time each command took.
#
#   tests/cli/memory_limits.sh [BUILD_DIR [LIMIT_MIB [SECONDS]]]
#
# 1. A valid GTX of 3 x 2^29 nodes (6 GiB, a hole but for the region's
#    heights): `hovra import --region` of 152 x 3 nodes must succeed and
#    write exactly those heights.
# 2. A grid directory holding an 8 GiB grid file whose header claims
#    2^31 - 1 columns of 3 rows: `hovra height` and `hovra grids` must
#    answer (every node of the grid reads as missing, so the built-in model
#    answers the height, as over an empty directory), never abort or run out
#    of memory.
# 3. A sparse 40000 x 40000 GeoTIFF elevation model (6 GiB of pixels, one
#    small patch of heights): `hovra dem` must convert it within 1 GiB,
#    whatever the limit of the others, the patch shifted by N there. Needs
#    GDAL's gdal_create, gdal_rasterize and gdallocationinfo (gdal-bin); left
#    out, with a note, without them.
# 4. A wide 400000 x 512 GeoTIFF elevation model in 256 x 256 tiles: `hovra
#    dem --threads 4` must convert it within 1 GiB, since it works in chunks
#    of whole blocks in both directions, never whole lines of the raster; its
#    peak resident memory is printed where GNU time is installed.
#
# Defaults: build/, 256 MiB, 60 s. Exits 1 when any command goes beyond
# these bounds. Needs bash, coreutils and util-linux (prlimit), no build of
# its own; not for sanitizer builds, whose shadow memory needs more address
# space than the limit allows.
set -euo pipefail

build="${1:-build}"
limit_mib="${2:-256}"
seconds="${3:-60}"
hovra="$build/hovra"
if [[ ! -x "$hovra" ]]; then
  echo "memory_limits: $hovra is not built" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# Writes the bytes given as hex pairs at `offset` of `file`, leaving the
# rest of the file as it is.
put() {
  local file="$1" offset="$2" hex="$3" escaped=""
  for ((i = 0; i < ${#hex}; i += 2)); do escaped+="\\x${hex:i:2}"; done
  printf "$escaped" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# Runs `hovra ARGS...` under the limits (the address space in MiB in
# `as_mib`, by default the limit); sets status, out, err and took.
run_limited() {
  local start end
  start="$(date +%s.%N)"
  set +e
  prlimit --as=$((${as_mib:-$limit_mib} << 20)) -- timeout "$seconds" "$hovra" "$@" \
    >"$work/out" 2>"$work/err"
  status=$?
  set -e
  end="$(date +%s.%N)"
  took="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')"
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

fail() {
  echo "FAIL: $*" >&2
  echo "  status $status; stdout: ${out:0:300}" >&2
  echo "  stderr: ${err:0:300}" >&2
  failures=$((failures + 1))
}

# 1. The huge GTX: header, then the region's heights (12.5 m and up) at
# columns 100000000 ... 100000151 of each row.
gtx="$work/huge.gtx"
columns=$((1 << 29))
truncate -s $((40 + 4 * 3 * columns)) "$gtx"
put "$gtx" 0 "00000000000000000000000000000000""3ff0000000000000""3ea6800000000000"
put "$gtx" 32 "0000000320000000"
first=100000000
for row in 0 1 2; do
  hex=""
  for ((col = 0; col < 152; ++col)); do hex+="41480000"; done
  put "$gtx" $((40 + 4 * (row * columns + first))) "$hex"
done
west="$(awk -v f=$first 'BEGIN { printf "%.17g", f * 360 / 2^29 }')"
east="$(awk -v f=$first 'BEGIN { printf "%.17g", (f + 151) * 360 / 2^29 }')"
run_limited import "$gtx" "$work/region.grd" --region "$west" 0 "$east" 2
size="$(stat -c %s "$work/region.grd" 2>/dev/null || echo 0)"
# Every cell after the 4C + 8 prefix bytes: 12.5 as a little-endian float32.
cells="$(od -An -v -tx1 -j $((4 * 152 + 8)) "$work/region.grd" 2>/dev/null | tr -d ' \n' |
  sed 's/00004841//g')"
if [[ $status -ne 0 || "$out" != *"152 x 3 nodes"* || $size -ne $((4 * 152 + 8 + 4 * 153 * 3)) ||
      -n "$cells" ]]; then
  fail "import of a 152 x 3 region of a 3 x 2^29 GTX"
else
  echo "import, 152 x 3 of 3 x 2^29 nodes: ${took} s within ${limit_mib} MiB"
fi

# 2. The grid file that claims 2^31 - 1 columns: "GEOID", the header at 64
# (2147483647 x 3 nodes from 0/0, spacings 1e-7 and 1 degree), the zone count
# 1 at 4C + 8 and its base 5 m; the rest a hole.
dir="$work/grids"
mkdir "$dir"
grid="$dir/G03U0001.G1"
truncate -s $((8 << 30 | 16)) "$grid"
put "$grid" 0 "47454f4944"
put "$grid" 64 "ffffff7f03000000000000000000000095bfd633000000000000803f00000000"
put "$grid" $((4 * 2147483647 + 8)) "010000000000a040"
mkdir "$work/empty"
expected="$("$hovra" height --dir "$work/empty" 10 1)"
run_limited height --dir "$dir" --quiet 10 1
if [[ $status -ne 0 || "$out" != "$expected" ]]; then
  fail "height over a header of 2^31 - 1 columns (expected: $expected)"
else
  echo "height, a header of 2^31 - 1 columns: answered in ${took} s within ${limit_mib} MiB"
fi
run_limited grids --dir "$dir"
if [[ $status -ne 0 || "$out" != *"2147483647x3"* ]]; then
  fail "grids over a header of 2^31 - 1 columns"
else
  echo "grids, a header of 2^31 - 1 columns: listed in ${took} s within ${limit_mib} MiB"
fi

# 3. The sparse elevation model, its patch 750 m at 9 ... 9.1 E, 46 ... 46.1 N.
if command -v gdal_create >/dev/null && command -v gdal_rasterize >/dev/null &&
  command -v gdallocationinfo >/dev/null; then
  dem="$work/sparse.tif"
  gdal_create -q -of GTiff -outsize 40000 40000 -bands 1 -ot Float32 -a_nodata -9999 \
    -a_srs EPSG:4326 -a_ullr 5 48.5 16 44 -co TILED=YES -co SPARSE_OK=TRUE -co COMPRESS=DEFLATE \
    "$dem"
  printf '%s' '{"type":"FeatureCollection","features":[{"type":"Feature","properties":{},' \
    '"geometry":{"type":"Polygon","coordinates":[[[9,46],[9.1,46],[9.1,46.1],[9,46.1],' \
    '[9,46]]]}}]}' >"$work/patch.geojson"
  gdal_rasterize -q -burn 750 "$work/patch.geojson" "$dem"
  as_mib=1024 run_limited dem "$dem" "$work/shifted.tif" --to ellipsoidal --dir "$work/empty" \
    --quiet --threads 2
  n="$("$hovra" height --dir "$work/empty" --quiet --decimals exact 9.05 46.05 | cut -f3)"
  got="$(gdallocationinfo -valonly -wgs84 "$work/shifted.tif" 9.05 46.05 2>/dev/null || true)"
  if [[ $status -ne 0 || "$out" != *"40000 x 40000 pixels"* ]] ||
    ! awk -v g="$got" -v n="$n" 'BEGIN { d = g - (750 + n); exit !(g != "" && d < 1e-3 && d > -1e-3) }'; then
    fail "dem of a sparse 40000 x 40000 raster within 1024 MiB (patch $got, expected 750 + $n)"
  else
    echo "dem, a sparse 40000 x 40000 raster: ${took} s within 1024 MiB"
  fi

  wide="$work/wide.tif"
  gdal_create -q -of GTiff -outsize 400000 512 -bands 1 -ot Float32 -burn 300 -a_nodata -9999 \
    -a_srs EPSG:4326 -a_ullr -180 60 180 59 -co TILED=YES -co COMPRESS=DEFLATE "$wide"
  as_mib=1024 run_limited dem "$wide" "$work/wide-shifted.tif" --to ellipsoidal --dir \
    "$work/empty" --quiet --threads 4
  n="$("$hovra" height --dir "$work/empty" --quiet --decimals exact 100 59.5 | cut -f3)"
  got="$(gdallocationinfo -valonly -wgs84 "$work/wide-shifted.tif" 100 59.5 2>/dev/null || true)"
  if [[ $status -ne 0 || "$out" != *"400000 x 512 pixels"* ]] ||
    ! awk -v g="$got" -v n="$n" 'BEGIN { d = g - (300 + n); exit !(g != "" && d < 1e-3 && d > -1e-3) }'; then
    fail "dem of a 400000 x 512 raster on 4 threads within 1024 MiB (got $got, expected 300 + $n)"
  else
    peak=""
    if [[ -x /usr/bin/time ]]; then
      /usr/bin/time -f "%M" -o "$work/peak" "$hovra" dem "$wide" "$work/wide-again.tif" \
        --to ellipsoidal --dir "$work/empty" --quiet --threads 4 >/dev/null 2>&1 || true
      peak=", peak resident $(( $(cat "$work/peak" 2>/dev/null || echo 0) / 1024 )) MiB"
    fi
    echo "dem, a 400000 x 512 raster on 4 threads: ${took} s within 1024 MiB${peak}"
  fi
else
  echo "memory_limits: no gdal_create, gdal_rasterize or gdallocationinfo; the sparse DEM is left out"
fi

if [[ $failures -gt 0 ]]; then
  echo "memory_limits: $failures failed" >&2
  exit 1
fi
echo "memory_limits: every command stayed within ${limit_mib} MiB and ${seconds} s"
