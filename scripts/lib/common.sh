# Shared by the README commands: package installation and the private network.

# Installs the Debian packages named that are not installed yet, as root or
# through sudo; says clearly what is missing when neither is possible.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local run_as=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      run_as=(sudo)
    else
      echo "These Debian packages are missing: ${missing[*]}" >&2
      echo "Install them (apt-get install ${missing[*]}) or run this script as root or with sudo." >&2
      exit 1
    fi
  fi
  echo "Installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! "${run_as[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null; then
    "${run_as[@]}" apt-get update </dev/null
    "${run_as[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
  fi
}

# Runs a command in a fresh network namespace with only loopback up, so that
# nothing it sends can reach the machine's real interfaces.
in_private_network() {
  local unshare_flags=(--net)
  [ "$(id -u)" -ne 0 ] && unshare_flags=(--map-root-user --net)
  unshare "${unshare_flags[@]}" -- bash -c 'ip link set lo up && exec "$@"' private-network "$@"
}

BUILD_PACKAGES=(cmake ninja-build g++ libcli11-dev nlohmann-json3-dev libsqlite3-dev libpq-dev)
BENCH_PACKAGES=(libbenchmark-dev zlib1g-dev libssl-dev libisal-dev)
# The test build compiles the benchmarks too, so it needs their libraries.
TEST_PACKAGES=(libgtest-dev libgmock-dev clang libclang-rt-14-dev iproute2 util-linux qt6-base-dev libqt6svg6 postgresql
               qt6-translations-l10n "${BENCH_PACKAGES[@]}")
PACKAGE_PACKAGES=(qt6-base-dev help2man lintian file man-db)
# Building SQLite, OpenSSL and libpq from Debian's sources (dpkg-dev, tcl,
# perl, make, bzip2, xz-utils); the plant's record of the check (postgresql,
# with psql, and openssl for its certificates).
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64 wine wine64 libgtest-dev unzip xvfb xauth wixl msitools dpkg-dev tcl
                  xz-utils bzip2 perl make openssl postgresql)
