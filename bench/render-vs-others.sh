#!/bin/sh
# Times ampliro-render beside two plain Lanczos resizers (libvips and
# ImageMagick) on one photograph at 2x and 4x, in one run, and prints for
# each the wall time, the CPU time and the peak memory (from /usr/bin/time)
# with the ratios; then ampliro-render at 4x on a single core beside the
# full run (the speed-up on all cores), and its PNG and TIFF writing beside
# JPEG.
#
#   bench/render-vs-others.sh [IMAGE] [RUNS]
#
# IMAGE defaults to the 2560x1600 EveningGlow wallpaper; RUNS (default 3) is
# how often each command runs, the programs taking turns; the median counts.
# All three write JPEG at quality 90, so decoding and encoding weigh the same
# for each. The binary is taken from $AMPLIRO_RENDER, else
# build/bin/ampliro-render beside this script's folder. Wall times are only
# worth comparing on an otherwise idle machine.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
image=${1:-/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg}
runs=${2:-3}
render=${AMPLIRO_RENDER:-$here/build/bin/ampliro-render}

for need in vips convert taskset /usr/bin/time; do
    command -v "$need" >/dev/null 2>&1 || { echo "render-vs-others: '$need' is not installed" >&2; exit 2; }
done
[ -x "$render" ] || { echo "render-vs-others: no binary at $render (build first)" >&2; exit 2; }
[ -r "$image" ] || { echo "render-vs-others: cannot read $image" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# run NAME COMMAND...: one run; appends "wall cpu peakKB" to $work/NAME.
run() {
    name=$1
    shift
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/last.err" ||
        { cat "$work/last.err" >&2; exit 1; }
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$work/time" >>"$work/$name"
}

# median COLUMN NAME: the median of a column of $work/NAME (1 wall, 2 CPU);
# peak NAME: the largest peak memory in MB.
median() {
    sort -n -k"$1" "$work/$2" | awk -v c="$1" '{ v[NR] = $c } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
peak() {
    awk 'BEGIN { m = 0 } { if ($3 > m) m = $3 } END { printf "%.0f", m / 1024 }' "$work/$1"
}
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else printf "-" }'
}

i=0
while [ "$i" -lt "$runs" ]; do
    for s in 2 4; do
        run "ampliro$s" "$render" "$image" "$work/ampliro.jpg" --scale "$s"
        run "vips$s" vips resize "$image" "$work/vips.jpg[Q=90]" "$s" --kernel lanczos3
        run "magick$s" convert "$image" -filter Lanczos -resize "${s}00%" -quality 90 "$work/magick.jpg"
    done
    run single taskset -c 0 "$render" "$image" "$work/single.jpg" --scale 4
    run tiff "$render" "$image" "$work/ampliro.tif" --scale 4
    run png "$render" "$image" "$work/ampliro.png" --scale 4
    i=$((i + 1))
done

echo "Input: $image ($(vipsheader "$image" | sed 's/^[^:]*: //'))"
echo "Cores: $(nproc); median of $runs runs, the programs taking turns; peak memory is the largest of the runs"
for s in 2 4; do
    echo
    printf '%sx                                     wall s    CPU s  peak MB\n' "$s"
    for p in "ampliro$s:ampliro-render --scale $s" "vips$s:vips resize $s --kernel lanczos3" \
        "magick$s:convert -filter Lanczos -resize ${s}00%"; do
        name=${p%%:*}
        printf '  %-36s %7s  %7s  %7s\n' "${p#*:}" "$(median 1 "$name")" "$(median 2 "$name")" "$(peak "$name")"
    done
    for other in vips magick; do
        printf '  ampliro / %-26s %7s  %7s  %7s\n' "$other" \
            "$(ratio "$(median 1 "ampliro$s")" "$(median 1 "$other$s")")" \
            "$(ratio "$(median 2 "ampliro$s")" "$(median 2 "$other$s")")" \
            "$(ratio "$(peak "ampliro$s")" "$(peak "$other$s")")"
    done
done

echo
echo "ampliro-render --scale 4 on one core (taskset -c 0) and on all $(nproc):"
printf '  one core: %s s wall, %s s CPU; all cores: %s s wall, %s s CPU; speed-up %s\n' \
    "$(median 1 single)" "$(median 2 single)" "$(median 1 ampliro4)" "$(median 2 ampliro4)" \
    "$(ratio "$(median 1 single)" "$(median 1 ampliro4)")"

echo
echo "ampliro-render --scale 4, writing each format:"
jpeg=$(median 1 ampliro4)
for f in "ampliro4:JPEG" "tiff:TIFF" "png:PNG"; do
    name=${f%%:*}
    t=$(median 1 "$name")
    printf '  %-5s %6s s wall (%s s beyond JPEG), peak %s MB\n' "${f#*:}" "$t" \
        "$(awk -v a="$t" -v b="$jpeg" 'BEGIN { printf "%+.2f", a - b }')" "$(peak "$name")"
done
echo "Output sizes: ampliro $(vipsheader "$work/ampliro.jpg" | sed 's/^[^:]*: //'), vips $(vipsheader "$work/vips.jpg" | sed 's/^[^:]*: //')"
