#!/usr/bin/env bash
# Makes the Debian packages and checks them: their names and contents, their dependencies, the
# programs run from an extracted root, a C program and a CMake project built against the extracted
# development files and run against the simulated card, lintian, the desktop entry and the metainfo;
# then installs the package tree into a scratch prefix with cmake --install and starts its demo.
#   check-packages.sh [ADDRESS]   the simulated card's loopback address (default 127.0.7.1)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
address=${1:-127.0.7.1}

scratch=$(mktemp -d)
sim=""
demo=""
cleanup() {
    for pid in $sim $demo; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "check-packages: $*" >&2
    exit 1
}

scripts/package "$scratch/dist" >/dev/null
build=build/scripts/package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

# The packages: one per install component, nothing else.
packages=(libsarnel1 libsarnel-dev sarnel-tools halcyra-test sarnel-mqtt python3-sarnel sarnel-linuxcnc sarnel-modbus
    sarnel-dro)
arch_of() { if [ "$1" = python3-sarnel ]; then echo all; else echo "$arch"; fi; } # pure Python: all
expected=$(for p in "${packages[@]}"; do echo "${p}_${version}_$(arch_of "$p").deb"; done | sort)
made=$(find "$scratch/dist" -name '*.deb' -printf '%f\n' | sort)
[ "$made" = "$expected" ] || fail "packages made:"$'\n'"$made"$'\n'"expected:"$'\n'"$expected"
deb() { echo "$scratch/dist/${1}_${version}_$(arch_of "$1").deb"; }

# Contents: each line of a package's list is a pattern that some path in it must match.
lib=./usr/lib/$triplet
contents() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}'; }
expect() { # package, patterns...
    local package=$1 listing pattern
    shift
    listing=$(contents "$package")
    for pattern in "$@" "./usr/share/doc/$package/copyright" "./usr/share/doc/$package/changelog.gz"; do
        grep -qxE "$pattern" <<<"$listing" || fail "$package has no ${pattern}"
    done
}
refuse() { # package, patterns...
    local package=$1 listing pattern
    shift
    listing=$(contents "$package")
    for pattern in "$@"; do
        ! grep -qxE "$pattern" <<<"$listing" || fail "$package holds $(grep -xE "$pattern" <<<"$listing" | head -n 1)"
    done
}
expect libsarnel1 "$lib/libsarnel\.so\.1" "$lib/libsarnel\.so\.$version"
refuse libsarnel1 "$lib/libsarnel\.so" "\./usr/include/.*" ".*/pkgconfig/.*"
expect libsarnel-dev ./usr/include/sarnel\.h ./usr/include/sarnel_card\.h ./usr/include/sarnel_config\.h "$lib/libsarnel\.so" \
    "$lib/pkgconfig/sarnel\.pc" "$lib/cmake/Sarnel/SarnelConfig\.cmake" \
    "$lib/cmake/Sarnel/SarnelConfigVersion\.cmake" "$lib/cmake/Sarnel/SarnelTargets\.cmake"
refuse libsarnel-dev "$lib/libsarnel\.so\..*"
expect sarnel-tools ./usr/bin/sarnel-cardsim ./usr/bin/sarnel ./usr/share/man/man1/sarnel\.1\.gz \
    ./usr/share/man/man1/sarnel-cardsim\.1\.gz ./usr/share/bash-completion/completions/sarnel
icons=()
for size in 16 22 24 32 48 64 128 256; do
    icons+=("./usr/share/icons/hicolor/${size}x${size}/apps/halcyra-test\.png")
done
expect halcyra-test ./usr/bin/Halcyra_Test ./usr/share/applications/halcyra-test\.desktop \
    ./usr/share/metainfo/halcyra-test\.metainfo\.xml ./usr/share/man/man1/Halcyra_Test\.1\.gz "${icons[@]}"
expect sarnel-mqtt ./usr/bin/sarnel-mqtt "\./usr/share/man/man[0-9]/sarnel-mqtt\.[0-9]\.gz" \
    "\./(usr/)?lib/systemd/system/sarnel-mqtt.*\.service"
python=./usr/lib/python3/dist-packages
expect python3-sarnel "$python/sarnel/__init__\.py" "$python/sarnel/card\.py" "$python/sarnel/testing\.py" \
    "$python/sarnel/_pcapng\.py" "$python/sarnel/py\.typed" "$python/sarnel-$version\.dist-info/entry_points\.txt"
refuse python3-sarnel ".*/__pycache__/.*" ".*\.so(\..*)?"
expect sarnel-linuxcnc ./usr/bin/sarnel-hal ./usr/share/man/man1/sarnel-hal\.1\.gz \
    ./usr/share/doc/sarnel-linuxcnc/examples/sarnel\.hal ./usr/share/doc/sarnel-linuxcnc/examples/sarnel-panel\.xml \
    ./usr/share/doc/sarnel-linuxcnc/examples/wait-panel\.sh
expect sarnel-linuxcnc ./usr/lib/linuxcnc/modules/sarnel_rt\.so ./usr/share/man/man9/sarnel_rt\.9\.gz \
    ./usr/share/doc/sarnel-linuxcnc/examples/sarnel_rt\.hal
expect sarnel-modbus ./usr/sbin/sarnel-modbus ./usr/share/man/man8/sarnel-modbus\.8\.gz \
    "\./(usr/)?lib/systemd/system/sarnel-modbus\.service"
www=./usr/share/sarnel-dro/www
expect sarnel-dro ./usr/bin/sarnel-dro ./usr/bin/sarnel-dro-kiosk ./usr/share/man/man1/sarnel-dro\.1\.gz \
    ./usr/share/man/man1/sarnel-dro-kiosk\.1\.gz \
    "\./(usr/)?lib/systemd/system/sarnel-dro\.service" ./usr/share/applications/sarnel-dro\.desktop \
    ./usr/share/icons/hicolor/scalable/apps/sarnel-dro\.svg $www/index\.html $www/dro\.js $www/dro\.css \
    $www/texts\.js $www/icon\.svg ./usr/share/doc/sarnel-dro/examples/dro\.conf\.example
for p in "${packages[@]}"; do
    refuse "$p" "\./(debian|DEBIAN)/.*" "\./usr/local/.*" ".*/man/man[0-9]/[^/]*\.[0-9]"
    owners=$(dpkg-deb -c "$(deb "$p")" | awk '$2 != "root/root"')
    [ -z "$owners" ] || fail "$p has files not owned by root: $owners"
done
# No path lies in two packages (dpkg would refuse to install the second).
twice=$(for p in "${packages[@]}"; do dpkg-deb -c "$(deb "$p")" | awk '$1 !~ /^d/ {print $6}'; done | sort | uniq -d)
[ -z "$twice" ] || fail "in more than one package: $twice"

# Dependencies.
depends() { dpkg-deb -f "$(deb "$1")" Depends; }
grep -qF "libsarnel1 (= $version)" <<<"$(depends libsarnel-dev)" || fail "libsarnel-dev: Depends $(depends libsarnel-dev)"
for want in "libsarnel1 (>= $version)" "fonts-arphic-uming | fonts-noto-cjk" libqt6widgets6; do
    grep -qF "$want" <<<"$(depends halcyra-test)" || fail "halcyra-test does not depend on $want"
done
for want in libsarnel1 libmosquitto1; do
    grep -qF "$want" <<<"$(depends sarnel-mqtt)" || fail "sarnel-mqtt does not depend on $want"
done
for want in "libsarnel1 (>= $version)" python3; do
    grep -qF "$want" <<<"$(depends python3-sarnel)" || fail "python3-sarnel does not depend on $want"
done
[ "$(dpkg-deb -f "$(deb python3-sarnel)" Recommends)" = python3-numpy ] || fail "python3-sarnel does not recommend python3-numpy"
for want in libsarnel1 linuxcnc-uspace; do
    grep -qF "$want" <<<"$(depends sarnel-linuxcnc)" || fail "sarnel-linuxcnc does not depend on $want"
done

grep -qF libsarnel1 <<<"$(depends sarnel-dro)" || fail "sarnel-dro does not depend on libsarnel1"
for want in libsarnel1 libmodbus5; do
    grep -qF "$want" <<<"$(depends sarnel-modbus)" || fail "sarnel-modbus does not depend on $want"
done

# Run from an extracted root: every program finds its libraries, the demo ours through its run path.
sysroot=$scratch/root
for p in "${packages[@]}"; do dpkg-deb -x "$(deb "$p")" "$sysroot"; done
for program in "$sysroot"/usr/bin/* "$sysroot"/usr/sbin/*; do
    [ "$(head -c 4 "$program")" = $'\x7fELF' ] || continue # a script (sarnel-dro-kiosk)
    if ldd "$program" | grep -q 'not found'; then
        ldd "$program" >&2
        fail "$(basename "$program") misses a library"
    fi
done
loads_from() { # program, library directory: the program loads libsarnel.so.1 from that directory
    local found
    found=$(ldd "$1" | awk '$1 == "libsarnel.so.1" {print $3}')
    if [ -z "$found" ] || [ "$(realpath "$(dirname "$found")")" != "$(realpath "$2")" ]; then
        fail "$1 loads libsarnel.so.1 from ${found:-nowhere}, not from $2"
    fi
}
loads_from "$sysroot/usr/bin/Halcyra_Test" "$sysroot/usr/lib/$triplet"
loads_from "$sysroot/usr/bin/sarnel-hal" "$sysroot/usr/lib/$triplet"
# rtapi_app is setuid: the realtime module finds the library in the standard folder, no run path.
module=$sysroot/usr/lib/linuxcnc/modules/sarnel_rt.so
readelf -d "$module" | grep -q 'NEEDED.*\[libsarnel\.so\.1\]' || fail "sarnel_rt.so does not need libsarnel.so.1"
! readelf -d "$module" | grep -qE 'RUNPATH|RPATH' || fail "sarnel_rt.so has a run path: $(readelf -d "$module" | grep -E 'PATH')"
[ "$("$sysroot/usr/bin/sarnel-hal" --version)" = "sarnel-hal $version" ] || fail "sarnel-hal --version: $("$sysroot/usr/bin/sarnel-hal" --version)"
cardsim=$sysroot/usr/bin/sarnel-cardsim
[ "$("$cardsim" --version)" = "sarnel-cardsim $version" ] || fail "sarnel-cardsim --version: $("$cardsim" --version)"
[ "$("$sysroot/usr/bin/sarnel" --version)" = "sarnel $version" ] || fail "sarnel --version: $("$sysroot/usr/bin/sarnel" --version)"
[ "$("$sysroot/usr/sbin/sarnel-modbus" --version)" = "sarnel-modbus $version" ] ||
    fail "sarnel-modbus --version: $("$sysroot/usr/sbin/sarnel-modbus" --version)"
[ "$("$sysroot/usr/bin/sarnel-dro" --version)" = "sarnel-dro $version" ] ||
    fail "sarnel-dro --version: $("$sysroot/usr/bin/sarnel-dro" --version)"

# Build against the extracted development files and run against the extracted simulator.
"$cardsim" --udp "$address" --port 4000 >"$scratch/sim.out" &
sim=$!
for _ in $(seq 100); do
    grep -q '^udp ' "$scratch/sim.out" 2>/dev/null && break
    kill -0 "$sim" 2>/dev/null || fail "sarnel-cardsim did not start on $address"
    sleep 0.1
done
# Debian's python3 imports the package from the extracted root and reads the card through its library.
PYTHONPATH=$sysroot/usr/lib/python3/dist-packages SARNEL_LIBRARY=$sysroot/usr/lib/$triplet/libsarnel.so.1 \
    /usr/bin/python3 -B -c "import sarnel; c = sarnel.open('udp:$address'); print('x', c.positions().x)" \
    >"$scratch/python.out" 2>&1 || fail "python3-sarnel: $(cat "$scratch/python.out")"
grep -q '^x ' "$scratch/python.out" || fail "python3-sarnel read nothing: $(cat "$scratch/python.out")"
scripts/build-example "$sysroot/usr" "$scratch/read_positions"
"$scratch/read_positions" "$address" 3 >"$scratch/positions.out" || fail "read_positions: $(cat "$scratch/positions.out")"
grep -q '^X ' "$scratch/positions.out" || fail "read_positions read nothing: $(cat "$scratch/positions.out")"
export PKG_CONFIG_PATH=$sysroot/usr/lib/$triplet/pkgconfig
[ "$(pkg-config --modversion sarnel)" = "$version" ] || fail "sarnel.pc has version $(pkg-config --modversion sarnel)"
cat >"$scratch/version.c" <<'C'
#include <stdio.h>
#include <sarnel.h>
#if !defined(SARNEL_VERSION_MAJOR) || !defined(SARNEL_VERSION_MINOR) || !defined(SARNEL_VERSION_PATCH)
#error "sarnel_config.h gives no version numbers"
#endif
int main(void) {
    printf("%s %d.%d.%d\n", SARNEL_VERSION, SARNEL_VERSION_MAJOR, SARNEL_VERSION_MINOR, SARNEL_VERSION_PATCH);
    return 0;
}
C
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror $(pkg-config --cflags sarnel) "$scratch/version.c" -o "$scratch/version" $(pkg-config --libs sarnel)
[ "$("$scratch/version")" = "$version $version" ] || fail "sarnel_config.h says $("$scratch/version")"
unset PKG_CONFIG_PATH
grep -qF "set(PACKAGE_VERSION \"$version\")" "$sysroot/usr/lib/$triplet/cmake/Sarnel/SarnelConfigVersion.cmake" ||
    fail "the CMake package's version is not $version"
cmake -S tests/driver/install_consumer -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$sysroot/usr" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/sarnel_consumer" >/dev/null || fail "the CMake consumer of the package does not run"

# lintian: no error and no warning.
lintian_args=(--fail-on "error,warning")
debs=()
for p in "${packages[@]}"; do debs+=("$(deb "$p")"); done
lintian "${lintian_args[@]}" "${debs[@]}" 2>&1 | grep -v '^running with root privileges' || true
lintian "${lintian_args[@]}" "${debs[@]}" >/dev/null 2>&1 || fail "lintian reports errors or warnings (above)"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$sysroot/usr/share/applications/halcyra-test.desktop"
    desktop-file-validate "$sysroot/usr/share/applications/sarnel-dro.desktop"
fi
if command -v appstreamcli >/dev/null; then
    # The component ID follows the desktop entry's name: the project has no domain for a reverse-DNS ID.
    appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
        "$sysroot/usr/share/metainfo/halcyra-test.metainfo.xml" >/dev/null ||
        fail "appstreamcli: $(appstreamcli validate --no-net "$sysroot/usr/share/metainfo/halcyra-test.metainfo.xml")"
fi

# cmake --install into a second prefix: the installed demo starts offscreen and finds its library.
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
loads_from "$prefix/bin/Halcyra_Test" "$prefix/lib/$triplet"
mkdir "$scratch/work"
(cd "$scratch/work" && exec env QT_QPA_PLATFORM=offscreen "$prefix/bin/Halcyra_Test" >"$scratch/demo.out" 2>&1) &
demo=$!
for _ in $(seq 100); do
    [ -s "$scratch/work/ipconfig.ini" ] && break
    kill -0 "$demo" 2>/dev/null || fail "the installed Halcyra_Test ended at start: $(cat "$scratch/demo.out")"
    sleep 0.1
done
[ -s "$scratch/work/ipconfig.ini" ] || fail "the installed Halcyra_Test wrote no ipconfig.ini"
kill -0 "$demo" 2>/dev/null || fail "the installed Halcyra_Test ended: $(cat "$scratch/demo.out")"
echo "packages checked: ${packages[*]} $version"
