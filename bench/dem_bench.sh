#!/usr/bin/env bash
# Elevation-model conversion speed: a 4000 x 2800 tiled, DEFLATE-compressed
# Float32 GeoTIFF of orthometric heights (11.2 M pixels over the Alps,
# resampled from EGM96 itself so that its values vary smoothly) turned into
# ellipsoidal heights by `hovra dem` on 1 and 4 threads and by GDAL's
# gdalwarp through PROJ's vertical shift on the same EGM96 grid, on one
# thread, each writing the same tiled DEFLATE GeoTIFF; beside them the floor,
# a gdal_translate of the same raster with the same creation options (the
# decoding and encoding no conversion avoids), and the same DEM in UTM 32 N
# (every pixel centre through PROJ: by default runs of a line interpolated
# between exact points, and with --exact-transform), and the fixed cost of
# a run (hovra dem of a 256 x 256 corner: the program's start, GDAL's and
# PROJ's loading, the grids), which no thread shares and so bounds the
# speed-up of 4 threads. Each time is the median of RUNS runs; the ratios follow, and the largest
# difference between the outputs (the two interpolations differ: it is
# reported, not judged).
#
#   bench/dem_bench.sh [BUILD_DIR [RUNS]]     (defaults: build 3)
#
# Needs /usr/share/proj/egm96_15.gtx (proj-data) and gdal-bin; it says what
# is missing and installs nothing.
set -euo pipefail

build=${1:-build}
runs=${2:-3}
hovra=$build/hovra
gtx=/usr/share/proj/egm96_15.gtx
if [[ ! -x $hovra ]]; then
  echo "missing $hovra: build first (cmake -S . -B $build && cmake --build $build)" >&2
  exit 1
fi
for program in gdal_translate gdalwarp gdalinfo; do
  if ! command -v $program >/dev/null; then
    echo "dem_bench: no $program (Debian: gdal-bin); nothing measured"
    exit 0
  fi
done
if [[ ! -r $gtx ]]; then
  echo "dem_bench: no $gtx (Debian: proj-data); nothing measured"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/grids"
"$hovra" import "$gtx" "$work/egm96.grd" >/dev/null
"$hovra" compress "$work/egm96.grd" "$work/grids/egm96.g1" >/dev/null
gdal_translate -q -ot Float32 -projwin 5 48 9 45.2 -outsize 4000 2800 -r cubic -scale 0 60 0 3000 \
  -co TILED=YES -co COMPRESS=DEFLATE "$gtx" "$work/dem.tif"

# The median wall time in seconds of RUNS runs of the command.
median() {
  local times=() start end
  for ((r = 0; r < runs; ++r)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

gdalwarp -q -t_srs EPSG:32632 -ts 4000 2800 -r bilinear -co TILED=YES -co COMPRESS=DEFLATE \
  "$work/dem.tif" "$work/utm.tif"
translate=$(median gdal_translate -q -co TILED=YES -co COMPRESS=DEFLATE -co BIGTIFF=IF_SAFER \
  -co SPARSE_OK=TRUE "$work/dem.tif" "$work/translate.tif")
translate4=$(median gdal_translate -q -co TILED=YES -co COMPRESS=DEFLATE -co BIGTIFF=IF_SAFER \
  -co SPARSE_OK=TRUE -co NUM_THREADS=4 -oo NUM_THREADS=4 "$work/dem.tif" "$work/translate4.tif")
utm1=$(median "$hovra" dem "$work/utm.tif" "$work/utm1.tif" --to ellipsoidal \
  --dir "$work/grids" --threads 1 --force)
utmExact=$(median "$hovra" dem "$work/utm.tif" "$work/utm-exact.tif" --to ellipsoidal \
  --dir "$work/grids" --threads 1 --force --exact-transform)
gdal_translate -q -srcwin 0 0 256 256 -co TILED=YES -co COMPRESS=DEFLATE "$work/dem.tif" \
  "$work/corner.tif"
fixed=$(median "$hovra" dem "$work/corner.tif" "$work/corner-out.tif" --to ellipsoidal \
  --dir "$work/grids" --threads 1 --force)
hovra1=$(median "$hovra" dem "$work/dem.tif" "$work/hovra1.tif" --to ellipsoidal \
  --dir "$work/grids" --threads 1 --force)
hovra4=$(median "$hovra" dem "$work/dem.tif" "$work/hovra4.tif" --to ellipsoidal \
  --dir "$work/grids" --threads 4 --force)
warp=$(median gdalwarp -q -overwrite -wo NUM_THREADS=1 \
  -s_srs "+proj=longlat +datum=WGS84 +geoidgrids=$gtx +vunits=m +no_defs" -t_srs EPSG:4979 \
  -co TILED=YES -co COMPRESS=DEFLATE "$work/dem.tif" "$work/warp.tif")

# The largest difference, through a VRT whose band is the difference of the
# two outputs.
cat >"$work/diff.vrt" <<EOF
<VRTDataset rasterXSize="4000" rasterYSize="2800">
  <VRTRasterBand dataType="Float64" band="1" subClass="VRTDerivedRasterBand">
    <PixelFunctionType>diff</PixelFunctionType>
    <SimpleSource><SourceFilename>$work/hovra1.tif</SourceFilename><SourceBand>1</SourceBand></SimpleSource>
    <SimpleSource><SourceFilename>$work/warp.tif</SourceFilename><SourceBand>1</SourceBand></SimpleSource>
  </VRTRasterBand>
</VRTDataset>
EOF
range=$(gdalinfo -mm "$work/diff.vrt" 2>/dev/null | sed -n 's/.*Computed Min\/Max=\(.*\)/\1/p')

echo "hovra dem, 1 thread:   ${hovra1} s"
echo "hovra dem, 4 threads:  ${hovra4} s"
echo "gdalwarp, 1 thread:    ${warp} s"
echo "gdal_translate:        ${translate} s (4 threads: ${translate4} s)"
echo "hovra dem, UTM, 1 thread: ${utm1} s (--exact-transform: ${utmExact} s)"
echo "hovra dem's fixed cost: ${fixed} s (a 256 x 256 corner)"
awk -v h1="$hovra1" -v h4="$hovra4" -v w="$warp" -v t="$translate" -v t4="$translate4" \
  -v u="$utm1" -v ue="$utmExact" -v f="$fixed" 'BEGIN {
  printf "hovra 1 thread / gdalwarp:        %.2f (goal <= 0.30)\n", h1 / w
  printf "hovra 1 thread / gdal_translate:  %.2f (goal <= 1.2)\n", h1 / t
  printf "hovra 4 threads speed-up:         %.2f (goal >= 3.5)\n", h1 / h4
  # What bounds it: GDAL decoding and encoding the same raster on 4 threads.
  printf "gdal_translate 4 threads speed-up: %.2f (the bound GDAL sets)\n", t / t4
  printf "hovra 4 threads / gdal_translate 4 threads: %.2f\n", h4 / t4
  # The fixed cost on one thread, the rest shared perfectly by 4.
  printf "  4 threads at best with the fixed cost on one: %.2f\n", h1 / (f + (h1 - f) / 4)
  printf "hovra UTM / geographic, 1 thread: %.2f (goal <= 1.3; exact: %.2f)\n", u / h1, ue / h1
}'
echo "hovra - gdalwarp, min,max over the pixels: ${range:-unknown} m"
cmp -s "$work/hovra1.tif" "$work/hovra4.tif" && echo "1 and 4 threads: identical files" ||
  echo "1 and 4 threads: the files differ"
