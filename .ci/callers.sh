#!/usr/bin/env bash
# Installs what the library's callers need (Fortran compiler, NLopt,
# pkg-config, Python 3) when a fresh machine lacks it.
set -euo pipefail

. "$(dirname "$0")/need.sh"
install_missing gfortran libnlopt-dev pkg-config python3
