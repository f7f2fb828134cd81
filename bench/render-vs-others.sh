#!/bin/sh
# Times ampliro-render enlarging a photograph 4x beside two plain Lanczos
# resizers (libvips and ImageMagick) in the same run, and prints the ratios.
#
#   bench/render-vs-others.sh [IMAGE] [RUNS]
#
# IMAGE defaults to the 2560x1600 EveningGlow wallpaper; RUNS (default 3) is
# how often each program runs, the best time counting. All three write JPEG,
# so decoding and encoding weigh the same for each. The binary is taken from
# $AMPLIRO_RENDER, else build/bin/ampliro-render beside this script's folder.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
image=${1:-/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg}
runs=${2:-3}
render=${AMPLIRO_RENDER:-$here/build/bin/ampliro-render}

for need in vips convert; do
    command -v "$need" >/dev/null 2>&1 || { echo "render-vs-others: '$need' is not installed" >&2; exit 2; }
done
[ -x "$render" ] || { echo "render-vs-others: no binary at $render (build first)" >&2; exit 2; }
[ -r "$image" ] || { echo "render-vs-others: cannot read $image" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s.%N; }

# Best wall-clock seconds of $runs runs of the command.
best_of() {
    best=
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(now)
        "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; exit 1; }
        end=$(now)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" -eq 1 ]; then best=$t; fi
        i=$((i + 1))
    done
    printf '%.3f' "$best"
}

echo "Input: $image ($(vipsheader "$image" | sed 's/^[^:]*: //'))"
echo "Cores: $(nproc), best of $runs runs, 4x enlargement written as JPEG"
echo

t_ampliro=$(best_of "$render" "$image" "$work/ampliro.jpg" --scale 4)
t_vips=$(best_of vips resize "$image" "$work/vips.jpg[Q=90]" 4 --kernel lanczos3)
t_magick=$(best_of convert "$image" -filter Lanczos -resize 400% -quality 90 "$work/magick.jpg")

printf '%-36s %8s s\n' "ampliro-render --scale 4" "$t_ampliro"
printf '%-36s %8s s\n' "vips resize 4 --kernel lanczos3" "$t_vips"
printf '%-36s %8s s\n' "convert -filter Lanczos -resize 400%" "$t_magick"
echo
printf 'ampliro / vips:    %.2fx\n' "$(echo "$t_ampliro / $t_vips" | bc -l)"
printf 'ampliro / convert: %.2fx\n' "$(echo "$t_ampliro / $t_magick" | bc -l)"
echo "Output sizes: ampliro $(vipsheader "$work/ampliro.jpg" | sed 's/^[^:]*: //'), vips $(vipsheader "$work/vips.jpg" | sed 's/^[^:]*: //')"
