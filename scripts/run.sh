#!/usr/bin/env bash
# The main job: builds the system.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" release
echo "run: built into $here/build/release/bin (conversion from the command line comes with the converter)"
