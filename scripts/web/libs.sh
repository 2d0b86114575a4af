#!/usr/bin/env bash
# Builds the libraries the web build links, from Debian's source packages, into a wasm prefix.
#
#   scripts/web/libs.sh SRC PREFIX JOBS
#
# SRC holds the unpacked source packages (one folder each, as `apt-get source` leaves them);
# PREFIX receives include/, lib/ and lib/pkgconfig/. Static libraries only, no tools, no tests.
# Called by scripts/web.sh, which keys PREFIX by the packages' versions.
set -euo pipefail

src=$1 prefix=$2 jobs=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$prefix"/{include,lib/pkgconfig} "$prefix/build"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
# emconfigure puts its own sysroot first and takes ours from EM_PKG_CONFIG_PATH.
export EM_PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# Debian's emscripten finds its JavaScript tools (acorn) among Debian's node modules.
export NODE_PATH=/usr/share/nodejs
# The emscripten package's own emulator line passes a flag today's node refuses, and CMake's
# size checks then read garbage ("word size 9"); node with fetch off loads the wasm from disk.
emulator="$(command -v node);--no-experimental-fetch"
flags="-O2"
toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake

dir() { ls -d "$src/$1"-[0-9]*/ | head -1; }
log() { echo "web libs: $*"; }

# Each library leaves a stamp, so a run cut short goes on from the one it was building.
done_already() { [ -f "$prefix/build/$1.done" ]; }
stamp() { touch "$prefix/build/$1.done"; }

cmake_lib() {  # name srcdir cmake-args...
  local name=$1 dir=$2; shift 2
  done_already "$name" && return 0
  log "$name"
  cmake -S "$dir" -B "$prefix/build/$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE=$toolchain -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" > "$prefix/build/$name.log" 2>&1
  cmake --build "$prefix/build/$name" -j "$jobs" >> "$prefix/build/$name.log" 2>&1
  cmake --install "$prefix/build/$name" >> "$prefix/build/$name.log" 2>&1
  stamp "$name"
}

cross=$prefix/build/cross.ini
cat > "$cross" <<EOF
[binaries]
c = 'emcc'
cpp = 'em++'
ar = 'emar'
ranlib = 'emranlib'
pkgconfig = 'pkg-config'
exe_wrapper = ['node', '--no-experimental-fetch']
[properties]
needs_exe_wrapper = true
[built-in options]
c_args = ['-O2']
cpp_args = ['-O2']
[host_machine]
system = 'emscripten'
cpu_family = 'wasm32'
cpu = 'wasm32'
endian = 'little'
EOF

meson_lib() {  # name srcdir meson-args...
  local name=$1 dir=$2; shift 2
  done_already "$name" && return 0
  log "$name"
  rm -rf "$prefix/build/$name"
  meson setup "$prefix/build/$name" "$dir" --cross-file "$cross" --prefix "$prefix" \
    --libdir lib --buildtype release --default-library static "$@" > "$prefix/build/$name.log" 2>&1
  ninja -C "$prefix/build/$name" -j "$jobs" install >> "$prefix/build/$name.log" 2>&1
  stamp "$name"
}

# Meson gives emscripten's compiler -pthread for the threads dependency, which builds for shared
# memory, and a page without cross-origin isolation has none. The web build is single-threaded.
threadless() {  # name srcdir: a copy whose meson.build asks for no threads
  local copy=$prefix/build/$1-src
  rm -rf "$copy" && cp -a "$2" "$copy"
  sed -i "s/dependency('threads'\(, *required *: *false\)\?)/dependency('', required : false)/" "$copy/meson.build"
  echo "$copy"
}

pc() {  # name version libs [requires]
  cat > "$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include
libdir=\${prefix}/lib
Name: $1
Description: $1 for wasm
Version: $2
Requires.private: ${4:-}
Cflags: -I\${includedir}
Libs: -L\${libdir} $3
EOF
}

# Debian's zlib source drops win32/, which zlib's CMake file names on every system; the library
# is a handful of files.
log zlib
z=$(dir zlib)
mkdir -p "$prefix/build/zlib"
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
         inftrees trees uncompr zutil; do
  emcc $flags -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$z/$f.c" -o "$prefix/build/zlib/$f.o"
done
emar rcs "$prefix/lib/libz.a" "$prefix"/build/zlib/*.o
cp "$z/zlib.h" "$z/zconf.h" "$prefix/include/"
pc zlib "$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$z/zlib.h")" -lz

cmake_lib png "$(dir libpng1.6)" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_ROOT="$prefix"

meson_lib pixman "$(threadless pixman "$(dir pixman)")" -Dgtk=disabled -Dlibpng=disabled -Dtests=disabled \
  -Dopenmp=disabled -Dtimers=false -Dgnuplot=false -Dmmx=disabled -Dsse2=disabled \
  -Dssse3=disabled -Dvmx=disabled -Darm-simd=disabled -Dneon=disabled -Dmips-dspr2=disabled \
  -Da64-neon=disabled -Diwmmxt=disabled

cmake_lib freetype "$(dir freetype)" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_ZLIB=ON -DZLIB_ROOT="$prefix"

meson_lib harfbuzz "$(threadless harfbuzz "$(dir harfbuzz)")" -Dglib=disabled -Dgobject=disabled -Dcairo=disabled \
  -Dicu=disabled -Dgraphite2=disabled -Dfreetype=enabled -Dtests=disabled -Ddocs=disabled \
  -Dintrospection=disabled -Dbenchmark=disabled -Dchafa=disabled

meson_lib fribidi "$(dir fribidi)" -Ddocs=false

cmake_lib jpeg "$(dir libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF
grep -Eq 'define SIZEOF_SIZE_T +4' "$prefix/build/jpeg/jconfigint.h" \
  || { echo "web libs: libjpeg-turbo saw the wrong word size" >&2; exit 1; }

# libspng is one file; its CMake file cannot make the static library alone.
log spng
spng=$(dir libspng)
emcc $flags -DSPNG_STATIC -I"$prefix/include" -c "$spng/spng/spng.c" -o "$prefix/build/spng.o"
emar rcs "$prefix/lib/libspng.a" "$prefix/build/spng.o"
cp "$spng/spng/spng.h" "$prefix/include/"
pc spng "$(sed -n 's/^ *version *: *.\([0-9.]*\).*/\1/p' "$spng/meson.build" | head -1)" "-lspng -lz"

cmake_lib webp "$(dir libwebp)" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
  -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
  -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
  -DWEBP_BUILD_EXTRAS=OFF -DWEBP_ENABLE_SIMD=OFF -DWEBP_USE_THREAD=OFF

cmake_lib tiff "$(dir tiff)" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
  -Dtiff-docs=OFF -Dtiff-deprecated=OFF -Dcxx=OFF -Djpeg=ON -Dzlib=ON -Dold-jpeg=OFF \
  -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dpixarlog=OFF \
  -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" -DZLIB_ROOT="$prefix"
grep -Eq 'define SIZEOF_SIZE_T +4' "$prefix/build/tiff/libtiff/tif_config.h" \
  || { echo "web libs: libtiff saw the wrong word size" >&2; exit 1; }

# giflib ships a plain Makefile for the host; its library is five files.
log giflib
gif=$(dir giflib)
mkdir -p "$prefix/build/giflib"
for f in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
  emcc $flags -c "$gif/$f.c" -o "$prefix/build/giflib/$f.o"
done
emar rcs "$prefix/lib/libgif.a" "$prefix"/build/giflib/*.o
cp "$gif/gif_lib.h" "$prefix/include/"
pc gif "$(sed -n 's/^#define GIFLIB_MAJOR *//p' "$gif/gif_lib.h").0" -lgif

# cairo 1.16 is autotools; only the image surface and FreeType fonts, no fontconfig.
if ! done_already cairo; then
log cairo
cairo=$prefix/build/cairo-src
rm -rf "$cairo" && cp -a "$(dir cairo)" "$cairo"
# Debian's patches touch the build files for its own packaging; the generated ones stay as they
# came, newer than those, so make does not run autotools again.
now=$(date +%s)
find "$cairo" \( -name aclocal.m4 -o -name configure -o -name Makefile.in -o -name config.h.in \) \
  -exec touch -d "@$now" {} +
patch -d "$cairo" -p1 -s < "$here/cairo-spline-callbacks.patch"
# Its config.sub predates emscripten; Debian's autotools-dev has a current one.
cp /usr/share/misc/config.sub /usr/share/misc/config.guess "$cairo/build/"
(
  cd "$cairo"
  emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$prefix" \
    --enable-static --disable-shared --disable-xlib --disable-xcb --disable-xlib-xrender \
    --disable-quartz --disable-win32 --disable-png --disable-ps --disable-pdf --disable-svg \
    --disable-script --disable-interpreter --disable-trace --disable-gobject --disable-glesv2 \
    --disable-egl --disable-glx --disable-gl --disable-fc --enable-ft --disable-full-testing \
    --disable-symbol-lookup --without-x CFLAGS="$flags" ax_cv_c_float_words_bigendian=no \
    FREETYPE_CFLAGS="-I$prefix/include/freetype2" FREETYPE_LIBS="-L$prefix/lib -lfreetype -lz" \
    > "$prefix/build/cairo.log" 2>&1
  emmake make -j "$jobs" -C src install >> "$prefix/build/cairo.log" 2>&1
  cp src/cairo.pc src/cairo-ft.pc "$prefix/lib/pkgconfig/"
)
stamp cairo
fi
log done
