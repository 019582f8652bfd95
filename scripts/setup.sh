#!/usr/bin/env bash
# Installs what a fresh machine lacks to build and test zorlith-core.
# Idempotent: installed packages are detected and skipped.
set -euo pipefail

PY=${PYTHON:-python3}

debian_packages=(g++ libeigen3-dev nlohmann-json3-dev libgtest-dev)
missing=()
for pkg in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# Python packages: module name -> PyPI name.
declare -A py_packages=(
  [numpy]=numpy
  [pytest]=pytest
  [scikit_build_core]=scikit-build-core
  [hypothesis]=hypothesis
)
need=()
for mod in "${!py_packages[@]}"; do
  $PY -c "import $mod" 2>/dev/null || need+=("${py_packages[$mod]}")
done
command -v ninja >/dev/null 2>&1 || need+=(ninja)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
if ((${#need[@]})); then
  echo "setup: installing Python packages: ${need[*]}"
  $PY -m pip install -q "${need[@]}"
fi
