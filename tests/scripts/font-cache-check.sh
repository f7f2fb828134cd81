#!/usr/bin/env bash
# The system's fontconfig caches, and the fonts a program finds through them,
# are the same after the suite's cases as before: no case, and no program a
# case starts, may change them (run as root, a process that cannot load a
# cache rewrites it with what it could scan, nothing at worst, and every
# program on the machine then lacks those fonts).
#   font-cache-check.sh record FILE   writes what the machine has now to FILE
#   font-cache-check.sh compare FILE  fails, saying what changed, unless the
#                                     machine still has what FILE holds
# The look itself writes nothing of the system's: its fc-list keeps what it
# writes in a folder of its own.
set -euo pipefail
mode=${1:-} file=${2:-}
if [[ ($mode != record && $mode != compare) || -z $file ]]; then
  echo "usage: font-cache-check.sh record|compare FILE" >&2
  exit 2
fi

own=$(mktemp -d)
trap 'rm -rf "$own"' EXIT

# The system's cache folders: those of its configuration, by absolute path.
system_configuration=${FONTCONFIG_PATH:-/etc/fonts}/fonts.conf
mapfile -t folders < <(sed -n 's:.*<cachedir>[[:space:]]*\(/[^<]*[^<[:space:]]\)[[:space:]]*</cachedir>.*:\1:p' \
                         "$system_configuration" 2>/dev/null || true)
[ ${#folders[@]} -gt 0 ] || folders=(/var/cache/fontconfig)

look() {
  local folder
  for folder in "${folders[@]}"; do
    echo "cache folder $folder:"
    if [ -d "$folder" ]; then
      (cd "$folder" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort | while IFS= read -r name; do
         printf '  %s %s bytes %s\n' "$name" "$(stat -c %s -- "$name")" "$(md5sum <"$name" | cut -d' ' -f1)"
       done)
    else
      echo "  (none)"
    fi
  done
  if command -v fc-list >/dev/null; then
    cat >"$own/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>$own/cache</cachedir>
  <include ignore_missing="yes">$system_configuration</include>
</fontconfig>
EOF
    local fonts
    fonts=$(FONTCONFIG_FILE=$own/fonts.conf XDG_CACHE_HOME=$own/cache fc-list : file family style | LC_ALL=C sort)
    echo "fc-list: $(grep -c . <<<"$fonts" || true) fonts"
    sed 's/^/  /' <<<"$fonts"
  else
    echo "fc-list: not installed"
  fi
}

if [ "$mode" = record ]; then
  look >"$file"
  sed -n 's/^fc-list: /font-cache-check: recorded /p' "$file"
  exit 0
fi

if [ ! -f "$file" ]; then
  echo "font-cache-check: nothing was recorded in $file before the cases ran" >&2
  exit 1
fi
look >"$own/now"
if ! diff -u --label "before the cases" --label "after them" "$file" "$own/now" >"$own/diff"; then
  echo "font-cache-check: the system's fontconfig caches changed while the cases ran:"
  cat "$own/diff"
  echo "font-cache-check: 'fc-cache -f' as root writes them anew."
  exit 1
fi
sed -n 's/^fc-list: /font-cache-check: unchanged, /p' "$own/now"
