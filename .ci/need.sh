# Sourced by the CI scripts: install_missing PKG... installs the Debian
# packages of the list that this machine does not have yet.
install_missing() {
  local need=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
  done
  if [ ${#need[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y "${need[@]}"
  fi
}
