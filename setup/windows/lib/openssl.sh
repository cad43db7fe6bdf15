# OpenSSL's libcrypto and libssl as DLLs, from Debian's openssl source, for
# libpq's encrypted connections to a clinic's server (sslmode=verify-full).
# In: SRC, WORK, PREFIX, HOST, JOBS.
set -eu
# A build stopped half way (the machine shut down) goes on where it was.
[ -f "$WORK/.copied" ] || { cp -a "$SRC/." "$WORK/" && touch "$WORK/.copied"; }
cd "$WORK"
[ -f Makefile ] || ./Configure mingw64 --cross-compile-prefix="$HOST-" --prefix="$PREFIX" --libdir=lib shared \
  no-tests no-legacy -O2 >configure.log 2>&1
make -j "$JOBS" build_libs >build.log 2>&1
make install_dev install_runtime_libs >install.log 2>&1
