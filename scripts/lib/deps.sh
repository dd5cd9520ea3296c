# Installs the Debian 12 packages that building, testing and running need, when any is missing.
# Sourced by scripts/test and scripts/demo.

sarnel_packages=(
    build-essential cmake ninja-build pkg-config git
    clang clang-format clang-tidy libclang-rt-14-dev
    libgtest-dev libgmock-dev
    qt6-base-dev qt6-multimedia-dev
    fonts-arphic-uming fonts-noto-cjk
    xvfb xauth iproute2 util-linux procps
    python3 python3-venv python3-pip python3-setuptools python3-wheel python3-pytest python3-numpy python3-matplotlib
    dpkg-dev file lintian desktop-file-utils appstream
    libmosquitto-dev mosquitto mosquitto-clients libcli11-dev nlohmann-json3-dev python3-paho-mqtt python3-jinja2 openssl
    libssl-dev
    bash-completion groff-base
    tshark
    linuxcnc-uspace-dev linuxcnc-uspace
    libmodbus-dev mbpoll python3-pymodbus python3-serial-asyncio
    libboost-dev chromium chromium-driver python3-selenium
)

sarnel_install_deps() {
    local missing=()
    local pkg
    for pkg in "${sarnel_packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
