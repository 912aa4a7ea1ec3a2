#!/usr/bin/env bash
# Builds the Windows SDK tavrix cross-compiles against, from Debian's source
# packages only, for x86_64-w64-mingw32 with Debian's MinGW-w64 (posix threads):
#   - Qt 6.4.2 qtbase: Core, Gui, Widgets, Network, Sql with the ODBC driver,
#     the windows platform plugin and the windowsvista style;
#   - Qt Multimedia 6.4.2, its audio part (QAudioSink, QMediaDevices);
#   - libmpg123 1.31.2 (library only) with a CMake package file.
#
#   scripts/windows/sdk.sh PREFIX        (root, or sudo, installs what it needs)
#
# The sources and build trees go to PREFIX.build (TAVRIX_SDK_WORK overrides).
# Every stage leaves a stamp there and is skipped when run again; a finished
# PREFIX (PREFIX/tavrix-sdk.txt) is left alone. Each stage prints its time.
# Patches applied on top of Debian's sources are beside this script, each
# with a one-line reason at its top. JOBS (default 2) sets the parallel jobs.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
triple=x86_64-w64-mingw32
qt_version=6.4.2
mpg123_version=1.31.2
jobs=${JOBS:-2}

log() { printf '[sdk %s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }
die() {
    printf 'sdk.sh: %s\n' "$*" >&2
    exit 1
}

# stage NAME FUNCTION: runs FUNCTION once; its stamp records the time it took.
stage() {
    local name=$1 fn=$2 start end
    if [ -e "$work/stamps/$name" ]; then
        log "$name: done before ($(cat "$work/stamps/$name")), skipped"
        return
    fi
    log "$name: start"
    start=$(date +%s)
    "$fn"
    end=$(date +%s)
    mkdir -p "$work/stamps"
    printf '%d s\n' $((end - start)) >"$work/stamps/$name"
    log "$name: done in $((end - start)) s"
}

need_packages() {
    "$root/scripts/setup.sh" windows
}

# Debian's source packages: the deb-src twin of the archive's deb entry, then
# the tarballs (the .asc signature files are not served; apt-get then says
# "Failed to fetch" and exits non-zero although the tarballs arrived).
fetch_sources() {
    local sudo="" list=/etc/apt/sources.list.d/tavrix-deb-src.sources
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        local src=/etc/apt/sources.list.d/debian.sources
        if [ -f "$src" ]; then
            # The deb822 stanza of the main archive, as deb-src.
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /(^|\n)Types: deb/ && /Suites: bookworm( |\n)/ { sub(/Types: deb/, "Types: deb-src"); print }' \
                "$src" | $sudo tee "$list" >/dev/null
        else
            grep -E '^deb .* bookworm main' /etc/apt/sources.list | head -n1 | sed 's/^deb /deb-src /' |
                $sudo tee /etc/apt/sources.list.d/tavrix-deb-src.list >/dev/null
        fi
        $sudo apt-get update -qq
    fi
    mkdir -p "$work/src"
    (cd "$work/src" && apt-get source --download-only qt6-base qt6-multimedia mpg123) || true
    local file
    for file in "qt6-base_$qt_version+dfsg.orig.tar.xz" "qt6-multimedia_$qt_version.orig.tar.xz" \
        "mpg123_$mpg123_version.orig.tar.bz2"; do
        [ -s "$work/src/$file" ] || die "$file did not arrive (is the deb-src entry for bookworm there?)"
    done
}

# unpack_debian DIR ORIG DEBIAN: the upstream tarball with Debian's patch
# series applied (what dpkg-source -x does), then ours.
unpack_debian() {
    local dir=$1 orig=$2 debian=$3 patch
    shift 3
    rm -rf "$work/$dir"
    mkdir -p "$work/$dir"
    tar -xf "$work/src/$orig" -C "$work/$dir" --strip-components=1
    tar -xf "$work/src/$debian" -C "$work/$dir"
    if [ -f "$work/$dir/debian/patches/series" ]; then
        while read -r patch _; do
            case "$patch" in '' | '#'*) continue ;; esac
            patch -d "$work/$dir" -p1 -s <"$work/$dir/debian/patches/$patch"
        done <"$work/$dir/debian/patches/series"
    fi
    for patch in "$@"; do
        patch -d "$work/$dir" -p1 -s <"$here/$patch"
    done
}

unpack_qtbase() { unpack_debian qtbase "qt6-base_$qt_version+dfsg.orig.tar.xz" "$(debian_tar qt6-base)"; }
unpack_qtmultimedia() {
    unpack_debian qtmultimedia "qt6-multimedia_$qt_version.orig.tar.xz" "$(debian_tar qt6-multimedia)" \
        qtmultimedia-audio-only.patch qtmultimedia-mingw-lowercase.patch
}
unpack_mpg123() { unpack_debian mpg123 "mpg123_$mpg123_version.orig.tar.bz2" "$(debian_tar mpg123)"; }
debian_tar() {
    local found=("$work/src/$1"_*.debian.tar.xz)
    [ -e "${found[0]}" ] || die "$1's debian.tar.xz did not arrive"
    basename "${found[-1]}"
}

# The host tools (moc, rcc, uic, ...) are Debian's Qt of the same version.
qt_host_args=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
cross_args=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release)

configure_qtbase() {
    rm -rf "$work/build-qtbase"
    cmake -S "$work/qtbase" -B "$work/build-qtbase" "${cross_args[@]}" "${qt_host_args[@]}" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DBUILD_SHARED_LIBS=ON \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
        -DINPUT_opengl=no \
        -DFEATURE_tabletevent=OFF \
        -DFEATURE_networklistmanager=OFF \
        -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF \
        -DFEATURE_sql=ON -DFEATURE_sql_odbc=ON \
        -DFEATURE_sql_sqlite=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_psql=OFF \
        -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF -DFEATURE_sql_ibase=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
        -DFEATURE_testlib=OFF -DFEATURE_xml=OFF \
        -DFEATURE_style_windowsvista=ON
}
build_qtbase() { cmake --build "$work/build-qtbase" -j "$jobs"; }
install_qtbase() { cmake --install "$work/build-qtbase" --strip; }

# Only the audio part of the module (see the patch): no ShaderTools, no
# Resonance Audio, no media player plugins.
configure_qtmultimedia() {
    rm -rf "$work/build-qtmultimedia"
    cmake -S "$work/qtmultimedia" -B "$work/build-qtmultimedia" "${cross_args[@]}" "${qt_host_args[@]}" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_wmf=ON -DFEATURE_spatialaudio=OFF -DFEATURE_ffmpeg=OFF
}
build_qtmultimedia() { cmake --build "$work/build-qtmultimedia" -j "$jobs"; }
install_qtmultimedia() { cmake --install "$work/build-qtmultimedia" --strip; }

# libmpg123 alone (no programs, no output modules), and the CMake package file
# find_package(mpg123 CONFIG) reads, with the target vcpkg's port names.
build_mpg123() {
    rm -rf "$work/build-mpg123"
    mkdir -p "$work/build-mpg123"
    (cd "$work/build-mpg123" &&
        "$work/mpg123/configure" --host=$triple --prefix="$prefix" \
            CC=$triple-gcc-posix --with-audio=dummy --enable-modules=no \
            --disable-static --enable-shared &&
        make -j "$jobs" src/libmpg123/libmpg123.la)
    # The library alone: its DLL, import library and headers.
    mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
    install -m 644 "$work/build-mpg123/src/libmpg123/.libs/libmpg123-0.dll" "$prefix/bin/"
    $triple-strip --strip-unneeded "$prefix/bin/libmpg123-0.dll"
    install -m 644 "$work/build-mpg123/src/libmpg123/.libs/libmpg123.dll.a" "$prefix/lib/"
    install -m 644 "$work/build-mpg123/src/libmpg123/mpg123.h" "$work/mpg123/src/libmpg123/fmt123.h" \
        "$prefix/include/"
    mkdir -p "$prefix/lib/cmake/mpg123"
    cat >"$prefix/lib/cmake/mpg123/mpg123-config.cmake" <<'EOF'
# libmpg123 built by tavrix's scripts/windows/sdk.sh (MinGW-w64).
get_filename_component(_mpg123_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET MPG123::libmpg123)
    add_library(MPG123::libmpg123 SHARED IMPORTED)
    set_target_properties(MPG123::libmpg123 PROPERTIES
        IMPORTED_LOCATION "${_mpg123_prefix}/bin/libmpg123-0.dll"
        IMPORTED_IMPLIB "${_mpg123_prefix}/lib/libmpg123.dll.a"
        INTERFACE_INCLUDE_DIRECTORIES "${_mpg123_prefix}/include")
endif()
set(mpg123_FOUND TRUE)
unset(_mpg123_prefix)
EOF
    printf 'set(PACKAGE_VERSION %s)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n' "$mpg123_version" \
        >"$prefix/lib/cmake/mpg123/mpg123-config-version.cmake"
    [ -f "$prefix/bin/libmpg123-0.dll" ] || die "libmpg123-0.dll was not installed"
}

finish() {
    {
        echo "tavrix Windows SDK for $triple"
        echo "qtbase $qt_version, qtmultimedia $qt_version (audio), libmpg123 $mpg123_version"
        echo "compiler: $($triple-g++-posix --version | head -n1)"
        echo "sdk.sh sha256: $(sha256sum "$here/sdk.sh" | cut -d' ' -f1)"
        echo "built: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
        echo "stages:"
        local s
        for s in "$work"/stamps/*; do echo "  $(basename "$s"): $(cat "$s")"; done
    } >"$prefix/tavrix-sdk.txt.new"
    mv "$prefix/tavrix-sdk.txt.new" "$prefix/tavrix-sdk.txt"
}

main() {
    [ $# -eq 1 ] || die "usage: sdk.sh PREFIX"
    mkdir -p "$1"
    prefix=$(cd "$1" && pwd)
    if [ -f "$prefix/tavrix-sdk.txt" ]; then
        log "$prefix is a finished SDK, left alone:"
        cat "$prefix/tavrix-sdk.txt"
        return 0
    fi
    work=${TAVRIX_SDK_WORK:-$prefix.build}
    mkdir -p "$work"
    local start
    start=$(date +%s)
    log "prefix $prefix, work $work, $jobs jobs"
    need_packages
    stage fetch fetch_sources
    stage mpg123-unpack unpack_mpg123
    stage mpg123 build_mpg123
    stage qtbase-unpack unpack_qtbase
    stage qtbase-configure configure_qtbase
    stage qtbase-build build_qtbase
    stage qtbase-install install_qtbase
    stage qtmultimedia-unpack unpack_qtmultimedia
    stage qtmultimedia-configure configure_qtmultimedia
    stage qtmultimedia-build build_qtmultimedia
    stage qtmultimedia-install install_qtmultimedia
    finish
    log "SDK ready in $prefix ($(($(date +%s) - start)) s this run)"
}

# Everything above is functions: bash has read the whole file before main
# runs, so editing the script during a long build does not disturb it.
main "$@"
exit
