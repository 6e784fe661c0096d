# Shared set-up of scripts/run and scripts/test: makes sure the Debian
# packages the build needs are there, then configures and builds.
# Sourced, not run; it defines functions and sets TOV_ROOT.

TOV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOV_JOBS="$(nproc 2>/dev/null || echo 2)"

# The packages of a fresh Debian machine that the build and the tests need.
# python3-serial (pyserial's RFC 2217 server, run by /usr/bin/python3) and ser2net
# are the two real servers the remote-port tests run against.
TOV_PACKAGES=(cmake g++ pkg-config libncurses-dev libgtest-dev googletest libvterm-dev
              python3-serial ser2net)
# What the Windows build (scripts/build-windows) and its tests under wine
# add: the mingw-w64 cross compiler with posix threads, wine (some 230 MB)
# and tmux for the program's pane. GoogleTest for Windows is built from the
# googletest sources above.
TOV_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 tmux)

# What the benchmarks add: the two tools the side-by-side benchmark runs
# beside this one, and strace, which counts their system calls.
TOV_BENCH_PACKAGES=(picocom tio strace)

# Makes sure the benchmarks' packages are there too (as root; otherwise the
# line to run is printed).
tov_ensure_bench_packages() {
  tov_ensure_packages "${TOV_PACKAGES[@]}" "${TOV_BENCH_PACKAGES[@]}"
}

# tov_missing_packages [PACKAGE...]: those not installed (default: TOV_PACKAGES).
tov_missing_packages() {
  local pkg
  [[ $# -gt 0 ]] || set -- "${TOV_PACKAGES[@]}"
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      printf '%s\n' "$pkg"
    fi
  done
}

# tov_ensure_packages [PACKAGE...]: installs what is missing (default:
# TOV_PACKAGES) when run as root; otherwise prints the one line to run and
# fails, since nothing can be built without the packages.
tov_ensure_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "Not a Debian system: please install cmake, g++, pkg-config, ncursesw, GoogleTest, libvterm, pyserial and ser2net yourself." >&2
    return 0
  fi
  local missing
  mapfile -t missing < <(tov_missing_packages "$@")
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update </dev/null
    apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
  else
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# tov_build DIR [cmake options...] [-- targets...]
# Configures DIR (once) and builds the targets (everything when none given).
tov_build() {
  local dir="$1"; shift
  local options=() targets=()
  while [[ $# -gt 0 && "$1" != "--" ]]; do options+=("$1"); shift; done
  [[ "${1:-}" == "--" ]] && shift
  targets=("$@")
  cmake -S "$TOV_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  local target_args=()
  local t
  for t in "${targets[@]}"; do target_args+=(--target "$t"); done
  cmake --build "$dir" -j"$TOV_JOBS" "${target_args[@]}"
}
