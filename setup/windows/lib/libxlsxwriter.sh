# libxlsxwriter as a DLL, from Debian's libxlsxwriter source, with Debian's
# zlib for MinGW (libz-mingw-w64-dev) and the minizip the source carries.
# In: SRC, WORK, PREFIX, TOOLCHAIN, JOBS.
set -eu
cmake -S "$SRC" -B "$WORK" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DUSE_SYSTEM_MINIZIP=OFF >"$WORK.configure.log" 2>&1
cmake --build "$WORK" -j "$JOBS" >"$WORK.build.log" 2>&1
cmake --install "$WORK" >"$WORK.install.log" 2>&1
