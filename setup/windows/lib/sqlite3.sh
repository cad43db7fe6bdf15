# SQLite as sqlite3.dll, from Debian's sqlite3 source: the amalgamation is
# made on the build machine (it needs tclsh), then compiled for Windows with
# the compile-time options of Debian's own library, so that the program
# finds the same engine on both systems.
# In: SRC, WORK, PREFIX, HOST, JOBS.
set -eu
# A build stopped half way (the machine shut down) goes on where it was.
[ -f "$WORK/.copied" ] || { cp -a "$SRC/." "$WORK/" && touch "$WORK/.copied"; }
cd "$WORK"
[ -f Makefile ] || ./configure --disable-tcl >configure-host.log 2>&1
make sqlite3.c sqlite3.h >/dev/null
cflags="-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA \
-DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 \
-DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB \
-DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION \
-DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 \
-DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 \
-DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB \
-DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_API=__declspec(dllexport)"
mkdir -p "$PREFIX/bin" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
# shellcheck disable=SC2086
"$HOST-gcc-posix" $cflags -shared -o "$PREFIX/bin/sqlite3.dll" sqlite3.c \
  -Wl,--out-implib,"$PREFIX/lib/libsqlite3.dll.a"
cp sqlite3.h sqlite3ext.h "$PREFIX/include/"
version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' sqlite3.h)
cat >"$PREFIX/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
