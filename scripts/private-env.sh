# Sourced by scripts and benchmarks that run the programs apart from the user's own folders:
#   source scripts/private-env.sh; private_env WORK BIN
# Points the registry, the shared data folder (with its "etc.ini" naming BIN's encbridge.so), the
# user's folders and HOME into WORK, and registers BIN's filter modules there.
private_env() {
  local work="$1" bin="$2" module
  export QUORVANE_REGISTRY="$work/registry.xml"
  export XDG_CONFIG_DIRS="$work/xdg"
  export XDG_CONFIG_HOME="$work/home/.config"
  export HOME="$work/home"
  mkdir -p "$work/xdg/Quorvane G5" "$XDG_CONFIG_HOME"
  printf '[ffMpeg]\nEncoder=%s\n' "$bin" > "$work/xdg/Quorvane G5/etc.ini"
  for module in pspexport.ax mediaexport.ax; do
    if [ -f "$bin/$module" ]; then "$bin/regsvr" "$bin/$module" >/dev/null; fi
  done
}

# For the benchmarks that run the built programs: bench_env BIN FILE... stops with 2 unless BIN
# holds each FILE and /usr/bin/time is there, then makes the work folder `work` (removed at
# exit) and points the programs' registry and folders into it.
bench_env() {
  local bin="$1" f
  shift
  for f in "$@"; do
    [ -e "$bin/$f" ] || { echo "build first: bash scripts/build.sh release ($bin/$f missing)" >&2; exit 2; }
  done
  [ -x /usr/bin/time ] || { echo "/usr/bin/time missing: bash scripts/setup.sh" >&2; exit 2; }
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  private_env "$work" "$bin"
}
