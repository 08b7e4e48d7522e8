# SQLite for the Windows programs: Debian's source package of the SQLite the
# Linux build links, fetched with a source list of this script's own (the
# machine's package sources are left as they are), its amalgamation made
# and cross-compiled by MinGW-w64 into a static library.

# The machine's Debian archives as deb-src lines: from the one-line list and
# from the deb822 .sources files.
debian_source_lines() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && awk '$1 == "deb" { $1 = "deb-src"; print }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush(  n, m, i, j, u, s) {
        if (types ~ /(^| )deb( |$)/) {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            printf "deb-src %s%s %s %s\n", (signed != "" ? "[signed-by=" signed "] " : ""), u[i], s[j], comps
        }
        types = uris = suites = comps = signed = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[[:space:]]*/, ""); comps = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); signed = $0 }
      END { flush() }' "$f"
  done
}

# Makes DEST/include/sqlite3.h and DEST/lib/libsqlite3.a, once.
build_windows_sqlite() {
  local dest=$1
  [ -f "$dest/lib/libsqlite3.a" ] && [ -f "$dest/include/sqlite3.h" ] && return 0
  local work
  work=$(mktemp -d)
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/fetched"
  debian_source_lines >"$work/sources.list"
  local apt=(apt-get -q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
  echo "Fetching Debian's SQLite source for the Windows build"
  "${apt[@]}" update >/dev/null
  (cd "$work/fetched" && "${apt[@]}" source --download-only sqlite3 >/dev/null)
  # apt checked the files against the archive's signed index; the maintainer's own
  # signature cannot be, without keys this machine does not hold.
  dpkg-source -x "$work"/fetched/sqlite3_*.dsc "$work/src" >/dev/null 2>&1
  mkdir -p "$work/amalgamation"
  (cd "$work/amalgamation" && "$work/src/configure" --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
  mkdir -p "$dest/include" "$dest/lib"
  # Thread-safe (a dialog's worker writes while its view reads), no run-time
  # extensions, no double-quoted string literals.
  x86_64-w64-mingw32-gcc-posix -O1 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DQS=0 \
    -c "$work/amalgamation/sqlite3.c" -o "$work/sqlite3.o"
  x86_64-w64-mingw32-ar rcs "$dest/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/amalgamation/sqlite3.h" "$dest/include/"
  rm -rf "$work"
}
