#!/usr/bin/env bash
# Builds the 32-bit Windows program on Debian: installs what is missing (the
# i686 mingw-w64 cross compilers, Wine for the tests), builds the libraries
# from Debian's own source packages into a cached prefix, cross-builds the
# server, the stand-ins and the tests, stages build-win32/stage/ and packs it
# as build-win32/VarnidoAPIServer-win32.zip.
#   build-windows.sh [cmake options...]
# Environment: VND_WIN32_BUILD (build folder, default build-win32 in the
# source tree), VND_WIN32_DEPS (the cached library prefix, default
# VND_WIN32_BUILD/deps). A second run rebuilds only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VND_WIN32_BUILD:-$root/build-win32}
deps=${VND_WIN32_DEPS:-$build/deps}
prefix=$deps/prefix
toolchain=$root/cmake/mingw-i686.cmake
triple=i686-w64-mingw32
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
apt_get() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 "$@"
}

install_packages() {
  # wine32 needs the i386 architecture; installing it may upgrade amd64
  # libraries whose multiarch versions must match.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    apt_get update -q
  fi
  local packages=(g++-mingw-w64-i686-posix cmake make pkg-config googletest dpkg-dev
                  zip wine wine32)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
}

# Debian's source packages, fetched through a private copy of the apt
# configuration with a deb-src line, so the machine's own lists stay as they are.
fetch_sources() {
  local src=$deps/src
  [ -e "$src/.fetched" ] && return 0
  rm -rf "$src" && mkdir -p "$src/lists/partial"
  local suite
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  echo "deb-src http://deb.debian.org/debian $suite main" > "$src/sources.list"
  local opts=(-o Dir::Etc::SourceList="$src/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$src/lists" -o Dir::Cache::Archives="$src")
  apt-get "${opts[@]}" update -q
  (cd "$src" && apt-get "${opts[@]}" source -q libevent libjsoncpp pcre3)
  touch "$src/.fetched"
}

cmake_dep() {
  local name=$1 srcdir=$2; shift 2
  cmake -S "$srcdir" -B "$deps/build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$deps/build/$name" -j"$jobs" >/dev/null
  cmake --install "$deps/build/$name" >/dev/null
}

build_deps() {
  # The stamp names this recipe; change it to rebuild the prefix.
  local stamp="$prefix/.vnd-deps-1"
  [ -e "$stamp" ] && return 0
  fetch_sources
  rm -rf "$prefix" "$deps/build" && mkdir -p "$prefix" "$deps/build"
  local src=$deps/src
  echo "== building libevent"
  cmake_dep libevent "$(ls -d "$src"/libevent-2.1.12*/ | head -1)" \
    -DEVENT__LIBRARY_TYPE=STATIC -DEVENT__DISABLE_OPENSSL=ON -DEVENT__DISABLE_MBEDTLS=ON \
    -DEVENT__DISABLE_TESTS=ON -DEVENT__DISABLE_SAMPLES=ON -DEVENT__DISABLE_REGRESS=ON \
    -DEVENT__DISABLE_BENCHMARK=ON
  echo "== building jsoncpp"
  cmake_dep jsoncpp "$(ls -d "$src"/libjsoncpp-1.9.5*/ | head -1)" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
    -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON -DJSONCPP_WITH_CMAKE_PACKAGE=OFF
  echo "== building PCRE"
  local pcre
  pcre=$(ls -d "$src"/pcre3-8.39*/ | head -1)
  # The generated files come older than their sources out of the package:
  # without this make would want the autotools to regenerate them.
  (cd "$pcre" && touch aclocal.m4 configure config.h.in Makefile.in &&
   rm -rf "$deps/build/pcre" && mkdir -p "$deps/build/pcre" && cd "$deps/build/pcre" &&
   CC=$triple-gcc-posix CXX=$triple-g++-posix CFLAGS="-O2 -D__MINGW_USE_VC2005_COMPAT" \
     "$pcre/configure" --host=$triple --prefix="$prefix" --enable-static --disable-shared \
     --disable-cpp --enable-utf8 >/dev/null &&
   make -j"$jobs" >/dev/null && make install >/dev/null)
  echo "== building GoogleTest"
  cmake_dep googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  touch "$stamp"
}

install_packages
build_deps
export VND_WIN32_PREFIX=$prefix

echo "== building the Windows program in $build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVND_WIN32_PREFIX="$prefix" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$jobs"

# Every exe of the package must run from the folder alone: it may import
# only DLLs that come with Windows itself.
system_dlls=" advapi32.dll bcrypt.dll iphlpapi.dll kernel32.dll msvcrt.dll shlwapi.dll user32.dll ws2_32.dll shell32.dll ole32.dll "
while IFS= read -r -d '' exe; do
  for dll in $($triple-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}'); do
    case "$system_dlls" in
      *" $dll "*) ;;
      *) echo "build-windows: ${exe#"$build/stage/"} imports $dll, which is not a system DLL" >&2
         exit 1 ;;
    esac
  done
done < <(find "$build/stage" -name '*.exe' -print0)

echo "== packing $build/VarnidoAPIServer-win32.zip"
rm -f "$build/VarnidoAPIServer-win32.zip"
(cd "$build/stage" && zip -q -r -X "$build/VarnidoAPIServer-win32.zip" .)
