# libsodium as a DLL, from Debian's libsodium source.
# In: SRC, WORK, PREFIX, HOST, JOBS.
set -eu
# A build stopped half way (the machine shut down) goes on where it was.
[ -f "$WORK/.copied" ] || { cp -a "$SRC/." "$WORK/" && touch "$WORK/.copied"; }
cd "$WORK"
# Debian builds it with autoreconf too: the source carries no configure script.
[ -f Makefile ] || { autoreconf -fi >autoreconf.log 2>&1 &&
  ./configure --host="$HOST" --prefix="$PREFIX" CC="$HOST-gcc-posix" --disable-static >configure.log 2>&1; }
make -j "$JOBS" >build.log 2>&1
make install >install.log 2>&1
