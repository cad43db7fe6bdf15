# Qt's base modules for Windows from Debian's qt6-base source (Core, Gui,
# Widgets, Network, Sql with the SQLite and PostgreSQL drivers against the
# libraries built for Windows, PrintSupport, Test), with the build machine's
# moc, rcc and uic from Debian's qt6-base-dev-tools.
#
# The +dfsg source has no src/3rdparty/wintab, so the Windows platform
# plugin is built without tablet events; nor src/3rdparty/sqlite, so the
# SQLite driver uses the sqlite3.dll built from Debian's sqlite3 source.
# OpenGL stays on (the platform plugin of 6.4.2 needs it); TLS comes from
# Windows' own Schannel, so Qt needs no OpenSSL. zstd, D-Bus, ODBC and the
# deployment tools are left out.
# (PostgreSQL's MinGW build names the import library of libpq.dll libpq.a, and
# installs no server headers: the driver needs none.)
# In: SRC, WORK, PREFIX, TOOLCHAIN, JOBS, DEP_sqlite3, DEP_libpq.
set -eu
host_info=$(dpkg -L qt6-base-dev | sed -n 's|/Qt6HostInfoConfig.cmake$||p' | head -n 1)
[ -n "$host_info" ] || { echo "qt6-base-dev's Qt6HostInfo is missing" >&2; exit 1; }
NORAVEL_WINDOWS_PREFIXES="$DEP_sqlite3:$DEP_libpq" cmake -S "$SRC" -B "$WORK" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DNORAVEL_WINDOWS_PREFIXES="$DEP_sqlite3;$DEP_libpq" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$(dirname "$host_info")" -DQt6HostInfo_DIR="$host_info" \
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_dbus=OFF -DFEATURE_tabletevent=OFF -DINPUT_openssl=no -DFEATURE_openssl=OFF \
  -DFEATURE_zstd=OFF -DFEATURE_system_zlib=ON -DFEATURE_androiddeployqt=OFF -DFEATURE_windeployqt=OFF \
  -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF \
  -DFEATURE_sql_db2=OFF -DFEATURE_system_sqlite=ON -DFEATURE_sql_sqlite=ON -DFEATURE_sql_psql=ON \
  -DSQLite3_INCLUDE_DIR="$DEP_sqlite3/include" -DSQLite3_LIBRARY="$DEP_sqlite3/lib/libsqlite3.dll.a" \
  -DPostgreSQL_INCLUDE_DIR="$DEP_libpq/include" -DPostgreSQL_LIBRARY="$DEP_libpq/lib/libpq.a" \
  -DPostgreSQL_TYPE_INCLUDE_DIR="$DEP_libpq/include" \
  >"$WORK.configure.log" 2>&1
cmake --build "$WORK" -j "$JOBS" >"$WORK.build.log" 2>&1
cmake --install "$WORK" >"$WORK.install.log" 2>&1
