#!/usr/bin/env bash
# The include-order check on a small tree of its own: clean, it passes; with
# an include that points up, across one height or between the uninstaller
# and the program, it fails and names each of them, and only them.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

put() { mkdir -p "$tree/$(dirname "$1")"; printf '%s\n' "${@:2}" >"$tree/$1"; }

put platform/Files.h '#pragma once'
put params/Keys.h '#pragma once'
put filter/Model.h '#pragma once' '#include "params/Keys.h"' '#include "platform/Files.h"'
put app/Codec.cpp '#include "Codec.h"' '#include "filter/Model.h"' '#include <QString>'
put ui/settings/Tree.cpp '#include "ui/controls/Slider.h"' '#include "app/Codec.h"'
put uninstaller/record/Log.cpp '#include "uninstaller/Paths.h"'
put tests/app/CodecTest.cpp '#include "ui/window/Window.h"'

if ! out=$("$check" "$tree" 2>&1); then
  echo "the clean tree was refused:"; echo "$out"; exit 1
fi

put filter/Model.h '#pragma once' '#include "params/Keys.h"' '#include "ui/settings/Tree.h"'
put platform/Files.h '#pragma once' '#include "params/Keys.h"'
put ui/controls/Slider.cpp '#include "ui/settings/Tree.h"'
put uninstaller/record/Log.cpp '#include "uninstaller/Paths.h"' '#include "platform/Files.h"'
put app/Codec.cpp '#include "uninstaller/Paths.h"'

set +e
out=$("$check" "$tree" 2>&1)
status=$?
set -e
expected='app/Codec.cpp:1: includes "uninstaller/Paths.h": the uninstaller and the program share nothing
filter/Model.h:3: includes "ui/settings/Tree.h": ui/settings is not below filter
platform/Files.h:2: includes "params/Keys.h": params is not below platform
ui/controls/Slider.cpp:1: includes "ui/settings/Tree.h": ui/settings is not below ui/controls
uninstaller/record/Log.cpp:2: includes "platform/Files.h": the uninstaller and the program share nothing'
if [[ $status -ne 1 || $out != "$expected" ]]; then
  echo "status $status, expected 1; printed:"; echo "$out"; echo "expected:"; echo "$expected"; exit 1
fi
echo "ok"
