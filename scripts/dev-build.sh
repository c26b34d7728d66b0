#!/usr/bin/env bash
# Incremental developer build into a build folder of its own (default build-dev);
# run tests against it with PYTHONPATH=<folder>. TLX_CUDA defaults to OFF here.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-build-dev}"
cd "$root"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DTLX_CUDA="${TLX_CUDA:-OFF}" \
    -DPython_EXECUTABLE="$root/.venv/bin/python" -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" >/dev/null
fi
cmake --build "$dir"
