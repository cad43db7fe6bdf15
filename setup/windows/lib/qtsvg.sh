# Qt's SVG module for Windows from Debian's qt6-svg source, built with the
# Qt for Windows above and installed beside it (its plugins must lie in
# that Qt's plugin folder).
# In: SRC, WORK, PREFIX (the Qt's), TOOLCHAIN, JOBS.
set -eu
NORAVEL_WINDOWS_PREFIXES="$PREFIX" "$PREFIX/bin/qt-cmake" -S "$SRC" -B "$WORK" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF \
  >"$WORK.configure.log" 2>&1
cmake --build "$WORK" -j "$JOBS" >"$WORK.build.log" 2>&1
cmake --install "$WORK" >"$WORK.install.log" 2>&1
