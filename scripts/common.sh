# Shared by scripts/run and scripts/test: package check and build.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the build and the tests need.
LUMIVOX_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    portaudio19-dev libjack-jackd2-dev libasound2-dev libcrypto++-dev libsodium-dev nlohmann-json3-dev libfmt-dev
    libfreetype-dev libfftw3-dev libsdl2-dev
    libebur128-dev jackd2 libjack-jackd2-dev xvfb xdotool zenity gstreamer1.0-tools gstreamer1.0-plugins-good
    iproute2 util-linux fonts-dejavu-core fonts-dseg locales nodejs sox espeak-ng
    clang-14 libclang-rt-14-dev curl chromium
    python3-clang-14 libclang1-14
    gnuradio gr-rds python3-crcmod
    liblilv-dev lsp-plugins-lv2
)

lumivox_install_packages() {
    local missing=()
    for p in "${LUMIVOX_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    # Some nodejs builds bring npm along; the Debian package only when it is missing.
    command -v npm >/dev/null 2>&1 || missing+=(npm)
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

# A decimal-comma locale for the tests that check number texts ignore the
# process locale; generated with localedef when missing (root only).
lumivox_install_test_locale() {
    if locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
        return 0
    fi
    if [ "$(id -u)" -eq 0 ]; then
        echo "Generating the de_DE.UTF-8 locale"
        localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
    else
        echo "No de_DE.UTF-8 locale: the decimal-comma tests will skip."
        echo "  Generate it with: sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8"
    fi
}

# The front-end packages package-lock.json pins (the icon fonts the build
# embeds, playwright-core for the browser test), installed into node_modules/
# when the lock file is newer.
lumivox_install_node_packages() {
    local stamp="$ROOT/node_modules/.package-lock.json"
    if [ -f "$stamp" ] && [ "$stamp" -nt "$ROOT/package-lock.json" ]; then
        return 0
    fi
    echo "Installing the pinned front-end packages (npm ci)"
    # playwright-core drives Debian's chromium; it never fetches a browser.
    (cd "$ROOT" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
}

# The optimised build the program and the benchmarks run from: build-release/,
# Release with debug information (for perf), without the unit tests (they
# build and run in build/ through scripts/test). Functions start on cache
# lines and loops on 32-byte bounds: without that, a change anywhere moves
# the hot loops after it across fetch bounds, and the chain's cost moved by
# up to a tenth between builds whose only difference was a benchmark's code.
LUMIVOX_RELEASE_DIR="$ROOT/build-release"
LUMIVOX_RELEASE_OPT="-O3 -DNDEBUG -g -falign-functions=64 -falign-loops=32"
LUMIVOX_RELEASE_ARGS=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=$LUMIVOX_RELEASE_OPT"
                      "-DCMAKE_C_FLAGS_RELEASE=$LUMIVOX_RELEASE_OPT" -DLUMIVOX_BUILD_TESTS=OFF)

# lumivox_build <build-dir> [cmake options...]
# A new build folder is made for Ninja: its compile steps wait only for the
# files they need, where make builds each library only once every library
# below it is done, and every layer's last sources hold all cores back. A
# folder made before keeps the generator it was made with.
lumivox_build() {
    local dir="$1"; shift
    lumivox_configure "$dir" "$@"
    cmake --build "$dir" --parallel "${LUMIVOX_JOBS:-$(nproc)}"
}

# lumivox_configure <build-dir> [cmake options...]
# The configure step of lumivox_build alone: it writes the build folder's
# compile_commands.json, which scripts/check-wiring reads.
lumivox_configure() {
    local dir="$1"; shift
    lumivox_install_node_packages
    local generator=()
    if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
        generator=(-G Ninja)
    fi
    cmake -S "$ROOT" -B "$dir" "${generator[@]}" "$@" >/dev/null
}
