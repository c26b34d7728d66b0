#!/usr/bin/env bash
# Sets up (idempotently) and runs the demonstration on generated sample data.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
exec .venv/bin/python scripts/demo.py "$@"
