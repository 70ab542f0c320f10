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
