# Shared by scripts/test and scripts/demo: what they install and how they prepare Wine. Source it.

UPDATER_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Everything the build, the tests and the demo use, all from Debian's archive.
UPDATER_PACKAGES=(
  cmake ninja-build g++ googletest
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine wine64 xvfb xauth x11-utils
  nginx-light fonts-wqy-zenhei libssl-dev openssl ca-certificates
  zlib1g-dev libz-mingw-w64-dev
  clang libclang-rt-14-dev lld
  imagemagick python3 curl wget time universal-ctags
  squid winbind
)

updater_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages that are missing; asks apt nothing when all are there.
updater_install_missing() {
  local missing=() package
  for package in "${UPDATER_PACKAGES[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    echo "packages: all present"
    return 0
  fi
  echo "packages: installing ${missing[*]}"
  updater_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  updater_as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The Wine environment of cmake/wine-run. Debian installs the 64-bit loader as /usr/lib/wine/wine64 and
# puts no wine64 in PATH unless the 32-bit one is missing from it too, so give it one.
updater_wine_env() {
  export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-updater}"
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  if ! command -v wine64 >/dev/null 2>&1 && [ -x /usr/lib/wine/wine64 ]; then
    local shim="$UPDATER_ROOT/build/.wine-bin"
    mkdir -p "$shim"
    ln -sf /usr/lib/wine/wine64 "$shim/wine64"
    export PATH="$shim:$PATH"
  fi
}

# Creates the Wine prefix once. The end-to-end rig prepares its own prefix itself.
updater_prepare_prefix() {
  updater_wine_env
  if [ -f "$WINEPREFIX/system.reg" ]; then
    return 0
  fi
  echo "wine: preparing $WINEPREFIX"
  # wineserver -w inside xvfb-run keeps the display up until Wine has written the prefix.
  xvfb-run -a sh -c 'wine64 wineboot -i && wineserver -w'
}
