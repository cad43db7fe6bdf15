# libpq, PostgreSQL's client library, from Debian's postgresql-15 source,
# with OpenSSL; only the client library and the headers are built.
# In: SRC, WORK, PREFIX, HOST, JOBS, DEP_openssl.
set -eu
# A build stopped half way (the machine shut down) goes on where it was.
[ -f "$WORK/.copied" ] || { cp -a "$SRC/." "$WORK/" && touch "$WORK/.copied"; }
cd "$WORK"
[ -f GNUmakefile ] || CC=$HOST-gcc-posix ./configure --host="$HOST" --prefix="$PREFIX" --without-readline --without-icu \
  --without-zlib --with-ssl=openssl --without-gssapi --without-ldap \
  --with-includes="$DEP_openssl/include" --with-libraries="$DEP_openssl/lib" >configure.log 2>&1
make -C src/include -j "$JOBS" >build.log 2>&1
make -C src/common -j "$JOBS" >>build.log 2>&1
make -C src/port -j "$JOBS" >>build.log 2>&1
make -C src/interfaces/libpq -j "$JOBS" >>build.log 2>&1
make -C src/include install >install.log 2>&1
make -C src/interfaces/libpq install >>install.log 2>&1
make -C src/bin/pg_config install >>install.log 2>&1 || true
