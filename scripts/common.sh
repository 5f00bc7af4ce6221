# Shared by scripts/run and scripts/test: package check and build.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the build and the tests need.
LUMIVOX_PACKAGES=(
    build-essential cmake pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    portaudio19-dev libcrypto++-dev libsodium-dev nlohmann-json3-dev libfmt-dev
    libfreetype-dev libfftw3-dev libsdl2-dev
    libebur128-dev jackd2 libjack-jackd2-dev xvfb gstreamer1.0-tools gstreamer1.0-plugins-good
    iproute2 util-linux fonts-dejavu-core locales
)

lumivox_install_packages() {
    local missing=()
    for p in "${LUMIVOX_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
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

# lumivox_build <build-dir> [cmake options...]
lumivox_build() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
