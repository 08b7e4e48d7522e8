# libpq for the Windows programs, with OpenSSL for its TLS: Debian's source
# packages, fetched with a source list of this script's own (as SQLite's, the
# machine's package sources are left as they are), cross-compiled by
# MinGW-w64 into static libraries. They take minutes to build, so they are
# built once per machine, outside the clone, in a folder named by the two
# source versions; every clone's build links to it.
# Needs windows_sqlite.sh (debian_source_lines).

WINDOWS_LIBPQ_CACHE="${KAVESH_CACHE_DIR:-/var/cache/kavesh}/windows"
# The PostgreSQL whose client the Linux build links.
WINDOWS_LIBPQ_SOURCE=$(dpkg-query -W -f='${source:Package}' libpq-dev 2>/dev/null || echo postgresql-15)
WINDOWS_LIBPQ_HOST=x86_64-w64-mingw32
WINDOWS_LIBPQ_JOBS=2

windows_libpq_complete() { [ -f "$1/lib/libpq.a" ] && [ -f "$1/include/libpq-fe.h" ]; }

# The versions of source package $2 that the lists hold, newest first.
windows_source_versions() {
  local work=$1 package=$2
  apt-cache -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" showsrc "$package" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -Vru
}

# Fetches version $3 of source package $2 and unpacks it into $work/$2.
windows_fetch_source() {
  local work=$1 package=$2 version=$3
  rm -rf "$work/fetched" "$work/$package" && mkdir -p "$work/fetched"
  (cd "$work/fetched" &&
     apt-get -q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null \
       -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root \
       source --download-only "$package=$version" >/dev/null 2>&1) || return 1
  # apt checked the files against the archive's signed index; the
  # maintainer's own signature cannot be, without keys this machine does not hold.
  dpkg-source -x "$work"/fetched/*.dsc "$work/$package" >/dev/null 2>&1
}

# Prints the version of source package $2 to build with: the newest that a
# finished build in the cache has ($3 matches its folders, @ the version) or
# that the archive delivers (then unpacked into $work/$2): an archive may
# list a version before its files arrive.
windows_pick_source() {
  local work=$1 package=$2 built_pattern=$3 version folder
  for version in $(windows_source_versions "$work" "$package"); do
    for folder in "$WINDOWS_LIBPQ_CACHE"/${built_pattern//@/$version}; do
      windows_libpq_complete "$folder" && { echo "$version"; return 0; }
    done
    windows_fetch_source "$work" "$package" "$version" && { echo "$version"; return 0; }
  done
  echo "windows: no source of $package could be fetched" >&2
  return 1
}

# libssl and libcrypto only (the programs and manuals are not made), static,
# for Windows 8 and later. A build cut short keeps what it installed.
windows_build_openssl() {
  local src=$1 dest=$2
  [ -f "$dest/lib/libssl.a" ] && [ -f "$dest/lib/libcrypto.a" ] && return 0
  (cd "$src" &&
     ./Configure mingw64 no-shared no-tests no-module no-dso no-engine \
       --prefix="$dest" --libdir=lib CC="$WINDOWS_LIBPQ_HOST-gcc-posix" AR="$WINDOWS_LIBPQ_HOST-ar" \
       RANLIB="$WINDOWS_LIBPQ_HOST-ranlib" RC="$WINDOWS_LIBPQ_HOST-windres" -D_WIN32_WINNT=0x0602 &&
     nice -n 10 make -j"$WINDOWS_LIBPQ_JOBS" build_libs &&
     make install_dev) >"$src.log" 2>&1
}

# The objects of libpq without its DLL's resources, as a static library:
# PostgreSQL's own build makes only the DLL for Windows.
WINDOWS_LIBPQ_STATIC_RULE=$'libpq-static.a: $(filter-out $(WIN32RES),$(OBJS))\n\trm -f $@ && $(AR) rcs $@ $^\n'

# libpq and the two helper libraries it is linked with (their forms for a
# library), built against the OpenSSL in $2. libpq's small stand-in for the
# POSIX thread functions gets names of its own: the programs link MinGW's.
windows_build_libpq() {
  local src=$1 openssl=$2 dest=$3 name renamed=""
  for name in pthread_self pthread_setspecific pthread_getspecific pthread_mutex_init pthread_mutex_lock \
    pthread_mutex_unlock; do
    renamed+=" -D$name=pq_win32_$name"
  done
  local make_=(nice -n 10 make -j"$WINDOWS_LIBPQ_JOBS")
  (cd "$src" &&
     ./configure --host="$WINDOWS_LIBPQ_HOST" CC="$WINDOWS_LIBPQ_HOST-gcc-posix" --with-ssl=openssl \
       --without-readline --without-zlib --without-icu --without-gssapi --without-ldap \
       CPPFLAGS="-I$openssl/include" LDFLAGS="-L$openssl/lib" LIBS="-lws2_32 -lcrypt32 -lgdi32" &&
     "${make_[@]}" -C src/backend generated-headers &&
     "${make_[@]}" -C src/port libpgport_shlib.a &&
     "${make_[@]}" -C src/common libpgcommon_shlib.a &&
     "${make_[@]}" -C src/interfaces/libpq -f Makefile -f <(echo "$WINDOWS_LIBPQ_STATIC_RULE") libpq-static.a \
       COPT="$renamed") >"$src.log" 2>&1 || return 1
  mkdir -p "$dest/include" "$dest/lib"
  cp "$src"/src/interfaces/libpq/libpq-static.a "$dest/lib/libpq.a"
  cp "$src"/src/common/libpgcommon_shlib.a "$src"/src/port/libpgport_shlib.a "$dest/lib/"
  cp "$src"/src/interfaces/libpq/libpq-fe.h "$src"/src/interfaces/libpq/libpq-events.h \
    "$src"/src/include/postgres_ext.h "$src"/src/include/pg_config_ext.h "$dest/include/"
}

# Prints the folder that holds include/ and lib/ (libpq, its helpers, libssl,
# libcrypto), built first when the cache lacks it.
windows_libpq_dir() {
  local work
  work=$(mktemp -d)
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
  debian_source_lines >"$work/sources.list"
  if ! apt-get -q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" update >/dev/null 2>&1; then
    # Without the archive, the newest build there is.
    rm -rf "$work"
    local newest
    newest=$(ls -d "$WINDOWS_LIBPQ_CACHE"/openssl-*-postgresql-* 2>/dev/null | sort -V | tail -1)
    [ -n "$newest" ] && windows_libpq_complete "$newest" && { echo "$newest"; return 0; }
    echo "windows: the archive cannot be reached and no libpq for Windows is built yet" >&2
    return 1
  fi
  local openssl_version postgresql_version dest
  openssl_version=$(windows_pick_source "$work" openssl "openssl-@-postgresql-*") || return 1
  postgresql_version=$(windows_pick_source "$work" "$WINDOWS_LIBPQ_SOURCE" "openssl-$openssl_version-postgresql-@") ||
    return 1
  dest="$WINDOWS_LIBPQ_CACHE/openssl-$openssl_version-postgresql-$postgresql_version"
  if ! windows_libpq_complete "$dest"; then
    echo "Building OpenSSL $openssl_version and libpq $postgresql_version for Windows (once, into $dest)" >&2
    [ -d "$work/openssl" ] || windows_fetch_source "$work" openssl "$openssl_version" || return 1
    local building="$dest.building"
    mkdir -p "$building"
    windows_build_openssl "$work/openssl" "$building" &&
      windows_build_libpq "$work/$WINDOWS_LIBPQ_SOURCE" "$building" "$building" ||
      { echo "windows: the build of libpq for Windows failed (its sources and logs are kept in $work)" >&2; return 1; }
    rm -rf "$dest" && mv "$building" "$dest"
  fi
  rm -rf "$work"
  echo "$dest"
}
