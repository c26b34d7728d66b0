#!/usr/bin/env bash
# Sets up everything tellurix needs on a fresh Debian 12 machine, idempotently:
# Debian packages, a CPython 3.9 virtual environment in .venv, Python packages,
# GDAL's Python bindings built against the system library, and the module.
#
#   TLX_PYTHON  interpreter for the virtual environment (default: python3.9)
#   TLX_CUDA    AUTO (default), ON or OFF: build the CUDA backend when nvcc is found
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

apt_packages=(build-essential cmake pkg-config libgdal-dev gdal-bin libcurl4-openssl-dev
              libssl-dev zlib1g-dev libzstd-dev)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

find_python() {
  local candidate="${TLX_PYTHON:-python3.9}"
  if "$candidate" -c 'import sys; assert sys.version_info[:2] == (3, 9)' >/dev/null 2>&1; then
    command -v "$candidate"; return
  fi
  # pyenv keeps 3.9 installed even where it is not the active version.
  local pyenv_root
  pyenv_root="$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")"
  for p in "$pyenv_root"/versions/3.9*/bin/python3.9; do
    if [ -x "$p" ]; then echo "$p"; return; fi
  done
  echo "[setup] CPython 3.9 not found: set TLX_PYTHON to a python3.9 interpreter" >&2
  exit 1
}

if [ ! -x .venv/bin/python ] || ! .venv/bin/python -c 'import sys; assert sys.version_info[:2] == (3, 9)' 2>/dev/null; then
  py="$(find_python)"
  echo "[setup] creating .venv with $py"
  rm -rf .venv
  "$py" -m venv .venv
fi
pip=(.venv/bin/python -m pip --disable-pip-version-check -q)
"${pip[@]}" install --upgrade pip >/dev/null
"${pip[@]}" install -r scripts/requirements.txt

gdal_version="$(gdal-config --version)"
if ! .venv/bin/python -c "from osgeo import gdal; assert gdal.__version__ == '$gdal_version'" 2>/dev/null; then
  echo "[setup] building GDAL $gdal_version Python bindings against the system library"
  "${pip[@]}" install --no-build-isolation --no-cache-dir "gdal==$gdal_version"
fi

echo "[setup] building tellurix (TLX_CUDA=${TLX_CUDA:-AUTO})"
"${pip[@]}" install --no-build-isolation --no-deps \
  -Ccmake.define.TLX_CUDA="${TLX_CUDA:-AUTO}" .
.venv/bin/python -c "import tellurix; print('[setup] tellurix', tellurix.__version__, tellurix.device_info()['backend'], 'backend')"
