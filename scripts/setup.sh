# Shared set-up of scripts/run and scripts/test: makes sure the Debian
# packages the build needs are there, then configures and builds.
# Sourced, not run; it defines functions and sets TOV_ROOT.

TOV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOV_JOBS="$(nproc 2>/dev/null || echo 2)"

# The packages of a fresh Debian machine: what the program needs to build
# (all that scripts/run asks for), what the tests and benchmarks add, and
# both together (what scripts/test asks for). python3-serial (pyserial's
# RFC 2217 server, run by /usr/bin/python3) and ser2net are the two real
# servers the remote-port tests run against; tmux is a real terminal the
# screen is read back from.
TOV_PROGRAM_PACKAGES=(cmake g++ pkg-config libncurses-dev)
TOV_TEST_PACKAGES=(libgtest-dev googletest libvterm-dev python3-serial ser2net tmux)
TOV_PACKAGES=("${TOV_PROGRAM_PACKAGES[@]}" "${TOV_TEST_PACKAGES[@]}")
# What the Windows build (scripts/build-windows) and its tests under wine
# add: the mingw-w64 cross compiler with posix threads, wine (some 230 MB)
# and tmux for the program's pane. GoogleTest for Windows is built from the
# googletest sources above.
TOV_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 tmux)

# What scripts/package needs besides the program's packages: dpkg-shlibdeps
# (dpkg-dev, for the package's Depends) and lintian, which checks it. The
# package's version, as its file name has it.
TOV_PACKAGE_PACKAGES=(dpkg-dev lintian)
TOV_PACKAGE_VERSION=1.0-1
# What the guest tests add (tests/guest): QEMU, which boots Debian's own
# kernel in a small guest so the program meets the real 8250 and ftdi_sio
# drivers, and the static busybox the guest runs. The kernel package itself
# is downloaded, never installed, by tests/guest/make-guest.
TOV_GUEST_PACKAGES=(qemu-system-x86 busybox-static)
# What the terminal matrix (scripts/terminal-matrix) runs the program in:
# tmux, GNU screen, xterm, a VTE widget (GNOME Terminal's engine, through
# GTK and python3-gi), kitty, Alacritty, rxvt-unicode and st; and what the
# graphical ones need: Xvfb, xdotool for their keyboard and mouse, xwd for
# screenshots, fonts, and Mesa's software OpenGL for kitty and Alacritty;
# ncurses-term has the terminal descriptions of st, Alacritty and VTE.
TOV_MATRIX_PACKAGES=(tmux screen xterm gir1.2-vte-2.91 gir1.2-gtk-3.0 python3-gi kitty alacritty
  rxvt-unicode stterm xvfb xdotool x11-apps xfonts-base fonts-dejavu-core libgl1-mesa-dri
  ncurses-term)

# Installs the terminal matrix's packages that are missing, as root; says
# which are missing otherwise, or when the install failed (the matrix then
# skips the terminals it cannot run, each with a line).
tov_ensure_matrix_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  local missing
  mapfile -t missing < <(tov_missing_packages "${TOV_MATRIX_PACKAGES[@]}")
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Not installed (and not root to install them): ${missing[*]}"
    return 0
  fi
  echo "Installing: ${missing[*]}"
  if ! tov_apt_install "${missing[@]}" >/dev/null; then
    echo "Could not install all of: ${missing[*]}"
  fi
}

# What the benchmarks add: the two tools the side-by-side benchmark runs
# beside this one, and strace, which counts their system calls.
TOV_BENCH_PACKAGES=(picocom tio strace)

# Makes sure the benchmarks' packages are there too (as root; otherwise the
# line to run is printed).
tov_ensure_bench_packages() {
  tov_ensure_packages "${TOV_PACKAGES[@]}" "${TOV_BENCH_PACKAGES[@]}"
}

# Every apt-get call waits this long for a lock another installer (an
# unattended upgrade, another engineer's install) holds, instead of failing.
TOV_APT_LOCK_WAIT=120

# tov_apt ARG...: apt-get, non-interactive, waiting for the package locks.
tov_apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$TOV_APT_LOCK_WAIT" "$@" </dev/null
}

# Whether apt has package lists (a fresh image or container often has none,
# and then neither installs nor `apt-get download` find anything).
tov_apt_lists_present() {
  compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null
}

# tov_apt_lists_ready: as root, fetches the package lists when there are
# none; true when there are lists afterwards.
tov_apt_lists_ready() {
  tov_apt_lists_present && return 0
  [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1 || return 1
  tov_apt update >/dev/null 2>&1
  tov_apt_lists_present
}

# tov_apt_install PACKAGE...: as root, installs the packages, with fresh
# package lists first (they may be old or missing).
tov_apt_install() {
  tov_apt update >/dev/null 2>&1 || true
  tov_apt install -y --no-install-recommends "$@"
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
    echo "Not a Debian system: please install cmake, g++, pkg-config and terminfo (tinfo, with its term.h) (for the tests also GoogleTest, libvterm, pyserial and ser2net) yourself." >&2
    return 0
  fi
  local missing
  mapfile -t missing < <(tov_missing_packages "$@")
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing: ${missing[*]}" >&2
    tov_apt_install "${missing[@]}"
  else
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# The packages the fuzz targets need: clang and its libFuzzer.
TOV_FUZZ_PACKAGES=(clang libclang-rt-dev)

# Installs clang for fuzzing when run as root and it is missing; returns
# non-zero when there is no clang++ afterwards.
tov_ensure_fuzz_packages() {
  command -v clang++ >/dev/null 2>&1 && return 0
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing: ${TOV_FUZZ_PACKAGES[*]}" >&2
    tov_apt_install "${TOV_FUZZ_PACKAGES[@]}"
  else
    echo "Fuzzing needs clang. Install it with:" >&2
    echo "  sudo apt-get install -y ${TOV_FUZZ_PACKAGES[*]}" >&2
  fi
  command -v clang++ >/dev/null 2>&1
}

# tov_fuzz SECONDS: builds the fuzz targets with clang in build-fuzz/ and
# runs each for SECONDS on a copy of its seed corpus in fuzz/corpus/ (new
# inputs and findings go to a temporary directory, never into the tree).
# Prints one line per target; fails when any target found something.
tov_fuzz() {
  local seconds="$1" status=0 target name work log runs
  CC=clang CXX=clang++ tov_build "$TOV_ROOT/build-fuzz" -DTOVIRELAN_FUZZ=ON \
    -DTOVIRELAN_TESTS=OFF -DTOVIRELAN_BENCH=OFF >/dev/null || return 1
  work="$(mktemp -d)"
  for target in "$TOV_ROOT"/build-fuzz/fuzz/*_fuzz; do
    name="$(basename "$target" _fuzz)"
    mkdir -p "$work/$name"
    log="$work/$name.log"
    if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
        -artifact_prefix="$work/$name-" "$work/$name" "$TOV_ROOT/fuzz/corpus/$name" \
        </dev/null >"$log" 2>&1; then
      runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
      echo "fuzz $name: passed (${runs:-?} inputs in ${seconds} s)"
    else
      echo "fuzz $name: FAILED; its report:"
      grep -E 'property broken|ERROR|SUMMARY|Test unit written' "$log" | head -n 20
      status=1
    fi
  done
  rm -rf "$work"
  return $status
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
