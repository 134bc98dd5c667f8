# shellcheck shell=bash
# The Windows stage of tools/tavrosa.sh (sourced there): MinGW-w64 cross builds for x86_64 and
# i686, the third-party libraries Debian has only for Linux built from Debian's own source
# packages, and the x86_64 tests run under Wine. Everything it makes lives in build/windows/.

WIN_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine
              libz-mingw-w64-dev libspdlog-dev libfmt-dev fonts-dejavu-core googletest xz-utils)
# Debian source packages built for each target (zlib comes from libz-mingw-w64-dev).
WIN_SOURCES=(freetype libpng1.6 expat)
WIN_DIR=${WIN_DIR:-$ROOT/build/windows}
WIN_WINE=/usr/lib/wine/wine64
WIN_WINESERVER=/usr/lib/wine/wineserver
# Per-test limit under Wine: generous, since the machine may be busy; a hang still ends.
WIN_TEST_TIMEOUT=${WIN_TEST_TIMEOUT:-300}

# apt-get on a private configuration: the machine's own Debian source list turned into deb-src
# entries, with lists and caches of its own, so the system's apt set-up is left as it is.
win_apt() {
  local a=$WIN_DIR/apt tool=$1; shift
  "$tool" -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$a/sources.list.d" \
    -o Dir::State::Lists="$a/lists" -o Dir::Cache="$a/cache" "$@"
}

win_fetch_sources() {
  local need=()
  for p in "${WIN_SOURCES[@]}"; do
    [ -f "$WIN_DIR/src/$p/.extracted" ] || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && return
  local a=$WIN_DIR/apt
  mkdir -p "$a/sources.list.d" "$a/lists/partial" "$a/cache/archives/partial" "$a/download"
  local list
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$list" > "$a/sources.list.d/$(basename "$list")"
  done
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" > "$a/sources.list.d/$(basename "$list")"
  done
  win_apt apt-get update -qq
  for p in "${need[@]}"; do
    # A mirror may list a newer revision than it holds: try the listed versions, newest first.
    local ok="" v
    for v in $(win_apt apt-cache showsrc "$p" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV | uniq); do
      rm -rf "$a/download/$p" && mkdir -p "$a/download/$p"
      if (cd "$a/download/$p" && win_apt apt-get source --download-only "$p=$v" >/dev/null 2>&1); then
        ok=$v
        break
      fi
    done
    [ -n "$ok" ] || { echo "tavrosa: no source package of $p could be fetched" >&2; return 1; }
    local orig
    orig=$(ls "$a/download/$p/${p}_"*.orig.tar.* | grep -v '\.asc$' | head -n 1)
    rm -rf "$WIN_DIR/src/$p" && mkdir -p "$WIN_DIR/src/$p"
    tar -xf "$orig" -C "$WIN_DIR/src/$p" --strip-components=1
    echo "$ok" > "$WIN_DIR/src/$p/.extracted"
    echo "tavrosa: $p $ok unpacked"
  done
}

# win_cmake_install <arch> <name> <source dir> [cmake args...]: a static build into deps-<arch>.
win_cmake_install() {
  local arch=$1 name=$2 src=$3; shift 3
  local prefix=$WIN_DIR/deps-$arch
  [ -f "$prefix/.built-$name" ] && return
  local dir=$WIN_DIR/third_party-$arch/$name
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$arch.cmake" -DTAV_WINDOWS_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$dir.log" 2>&1 \
    && cmake --build "$dir" -j "$JOBS" >>"$dir.log" 2>&1 \
    && cmake --install "$dir" >>"$dir.log" 2>&1 \
    || { tail -n 40 "$dir.log" >&2; echo "tavrosa: building $name for $arch failed" >&2; return 1; }
  touch "$prefix/.built-$name"
}

win_third_party() {
  local arch=$1 src=$WIN_DIR/src
  mkdir -p "$WIN_DIR/deps-$arch" "$WIN_DIR/third_party-$arch"
  win_cmake_install "$arch" freetype "$src/freetype" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  win_cmake_install "$arch" libpng "$src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
  win_cmake_install "$arch" expat "$src/expat/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
}

# win_build <arch> [cmake args...]
win_build() {
  local arch=$1; shift
  configure_build "$WIN_DIR/$arch" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-$arch.cmake" \
    -DTAV_WINDOWS_DEPS="$WIN_DIR/deps-$arch" -DTAV_SANITIZE= -DTAV_BUILD_TESTS=ON -DTAV_BUILD_BENCH=OFF \
    -DTAV_BUILD_QT=OFF "$@"
}

win_stop_wineserver() {
  WINEPREFIX=$WIN_DIR/wineprefix "$WIN_WINESERVER" -k >/dev/null 2>&1 </dev/null || true
}

# Runs the x86_64 tests under Wine: a private prefix in the build tree, no display, no Wine
# chatter. The wineserver and Wine's helper processes are started once beforehand with their
# standard streams sent elsewhere: started by a test, they would inherit its output pipe and
# keep CTest waiting.
win_run_tests() {
  local dir=$1
  export WINEPREFIX=$WIN_DIR/wineprefix WINEDEBUG=-all WINEARCH=win64
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WIN_WINE" wineboot -i >/dev/null 2>&1 </dev/null
  fi
  # A server left behind by an interrupted run would refuse a second one.
  win_stop_wineserver
  "$WIN_WINESERVER" -p >/dev/null 2>&1 </dev/null
  trap win_stop_wineserver EXIT
  "$WIN_WINE" cmd /c exit >/dev/null 2>&1 </dev/null
  local log=$dir/wine_tests.log rc=0
  (cd "$dir" && ctest -V -j "$JOBS" --timeout "$WIN_TEST_TIMEOUT" --no-tests=error "$@") >"$log" 2>&1 || rc=$?
  win_stop_wineserver
  trap - EXIT
  # Linux sees only the low 8 bits of a Windows exit code, so a test also has to have printed its
  # own verdict (GoogleTest's "[  PASSED  ]", the fuzz replay's "no fault") to count as passed.
  local silent
  silent=$(awk '
    match($0, /^[0-9]+: /) { n = substr($0, 1, RLENGTH - 2); if ($0 ~ /\[  PASSED  \]|no fault/) verdict[n] = 1 }
    / Test +#[0-9]+: .* Passed / { split($0, a, "#"); split(a[2], b, ":"); passed[b[1]] = $0 }
    END { for (n in passed) if (!(n in verdict)) print passed[n] }' "$log")
  grep -E '^[0-9]+% tests passed|tests failed out of|^Total Test time' "$log" || true
  if [ -n "$silent" ]; then
    echo "tavrosa: tests that passed without printing a verdict:" >&2
    echo "$silent" >&2
    rc=1
  fi
  if [ $rc -ne 0 ]; then
    grep -E '\(Failed\)|\(Timeout\)|\(SEGFAULT\)|\(Subprocess|\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Not Run' "$log" >&2 || true
    echo "tavrosa: Windows tests failed; the full output is in $log" >&2
    return 1
  fi
}

windows_stage() {
  local t0=$SECONDS t
  apt_install "${WIN_PACKAGES[@]}"
  echo "tavrosa: windows: install $((SECONDS - t0)) s"
  t=$SECONDS
  win_fetch_sources
  win_third_party x86_64
  win_third_party i686
  echo "tavrosa: windows: third-party $((SECONDS - t)) s"
  t=$SECONDS
  win_build x86_64
  echo "tavrosa: windows: build x86_64 $((SECONDS - t)) s"
  t=$SECONDS
  win_build i686
  echo "tavrosa: windows: build i686 $((SECONDS - t)) s"
  t=$SECONDS
  win_run_tests "$WIN_DIR/x86_64"
  echo "tavrosa: windows: tests under Wine $((SECONDS - t)) s"
  echo "tavrosa: windows: stage $((SECONDS - t0)) s"
}
