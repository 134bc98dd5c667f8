# shellcheck shell=bash
# The Windows stage of tools/tavrosa.sh (sourced there): MinGW-w64 cross builds for x86_64 and
# i686, the third-party libraries Debian has only for Linux built from Debian's own source
# packages, the x86_64 tests under the machine's 64-bit Wine, the i686 tests under the 32-bit Wine
# of a Debian chroot, and each build installed and its demo run from the installation.
# Everything it makes lives in build/windows/, but the chroot, which is kept in a cache folder.

WIN_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine
              libz-mingw-w64-dev libspdlog-dev libfmt-dev fonts-dejavu-core googletest xz-utils
              debootstrap)
# Debian source packages built for each target (zlib comes from libz-mingw-w64-dev).
WIN_SOURCES=(freetype libpng1.6 expat)
WIN_DIR=${WIN_DIR:-$ROOT/build/windows}
WIN_WINE=/usr/lib/wine/wine64
WIN_WINESERVER=/usr/lib/wine/wineserver
# 32-bit Wine needs the i386 architecture, which would upgrade dozens of the machine's own
# packages: it lives in a minimal Debian 12 of its own instead, kept outside the checkout so that
# later runs reuse it (about 1.8 GB, a minute or two to make).
WIN_CACHE=${TAV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrosa}
WIN32_ROOT=$WIN_CACHE/wine32-bookworm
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

# The first Debian mirror of the machine's own source list that serves bookworm.
win_debian_mirror() {
  local f m
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    m=$(awk 'BEGIN { RS = ""; IGNORECASE = 1 }
      /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && /(^|\n)Suites:[^\n]*[ \t]bookworm([ \t]|\n|$)/ {
        if (match($0, /(^|\n)URIs:[ \t]*[^ \t\n]+/)) {
          u = substr($0, RSTART, RLENGTH); sub(/^\n?URIs:[ \t]*/, "", u); print u; exit } }' "$f")
    [ -n "$m" ] && { echo "$m"; return; }
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    m=$(awk '$1 == "deb" && $0 ~ /[ \t]bookworm[ \t]/ { for (i = 2; i <= NF; i++) if ($i !~ /^\[/) { print $i; exit } }' "$f")
    [ -n "$m" ] && { echo "$m"; return; }
  done
  echo "tavrosa: no Debian bookworm mirror in the machine's apt sources" >&2
  return 1
}

# Mount points at or below a folder, deepest first.
win32_mounts_under() {
  awk -v r="$1" '{ t = $5; gsub(/\\040/, " ", t); if (t == r || index(t, r "/") == 1) print t }' \
    /proc/self/mountinfo | sort -r
}

# Unmounts, by path, whatever is mounted at or below a folder; fails when something stays.
win32_unmount_under() {
  local t
  while read -r t; do
    [ -n "$t" ] && { umount "$t" 2>/dev/null || umount -l "$t"; }
  done < <(win32_mounts_under "$1")
  [ -z "$(win32_mounts_under "$1")" ] || { echo "tavrosa: cannot unmount below $1" >&2; return 1; }
}

# win32_mount <root> [folder...]: what a program in the chroot needs from the machine, and the
# named folders at the same path inside (the trees whose programs it runs).
win32_mount() {
  local r=$1 d; shift
  mount -t proc proc "$r/proc"
  mount --bind /sys "$r/sys"
  mount --bind /dev "$r/dev"
  mount --bind /dev/pts "$r/dev/pts"
  for d in "$@"; do
    mkdir -p "$r$d"
    mount --bind "$d" "$r$d"
  done
}

# Makes the 32-bit Wine system unless a finished one is there. It is made beside its final place
# and moved there once complete, so an interrupted run leaves at most a partial folder, which the
# next run removes (after unmounting what an interrupted run may have left mounted in it; the
# machine's folders are bind-mounted there, so nothing is removed while anything is mounted).
# Runs in a mount namespace of its own where it can (win32_unshared), so that even a killed run
# leaves no mounts.
win32_make_root() {
  local root=$WIN32_ROOT part=$WIN32_ROOT.partial mirror
  [ -f "$root/.tavrosa-ready" ] && return 0
  local d
  for d in "$part" "$root"; do
    [ -e "$d" ] || continue
    win32_unmount_under "$d" || return 1
    rm -rf "$d"
  done
  mirror=$(win_debian_mirror)
  mkdir -p "$WIN_CACHE"
  local log=$WIN_CACHE/wine32-bookworm.log
  echo "tavrosa: making the 32-bit Wine system in $root from $mirror (log: $log)"
  debootstrap --variant=minbase bookworm "$part" "$mirror" >"$log" 2>&1 \
    || { tail -n 30 "$log" >&2; echo "tavrosa: debootstrap failed" >&2; return 1; }
  # The machine's own sources (updates and security too), its apt set-up itself left as it is.
  local f
  : > "$part/etc/apt/sources.list"
  for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list /etc/apt/sources.list; do
    [ -f "$f" ] && cp "$f" "$part/etc/apt/sources.list.d/host-$(basename "$f")"
  done
  trap 'win32_unmount_under "$WIN32_ROOT.partial"' EXIT
  trap 'exit 130' INT TERM HUP
  win32_mount "$part"
  local in=(chroot "$part" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive)
  { "${in[@]}" dpkg --add-architecture i386 \
    && "${in[@]}" apt-get -q update \
    && "${in[@]}" apt-get -q install -y --no-install-recommends wine wine32 wine64 \
    && "${in[@]}" apt-get clean; } >>"$log" 2>&1 \
    || { tail -n 30 "$log" >&2; echo "tavrosa: installing Wine in $part failed" >&2; return 1; }
  win32_unmount_under "$part" || return 1
  trap - EXIT INT TERM HUP
  touch "$part/.tavrosa-ready"
  mv "$part" "$root"
}

# win32_unshared <function> [args...]: runs a function of this file in a private mount namespace
# (mounts made there vanish with it, however it ends), with what it needs from this shell. Inside
# a chroot whose root is no mount point (as a fresh Debian made for testing may be) no namespace
# can be made private: the function then runs in a plain child shell, where its traps undo the
# mounts.
win32_unshared() {
  local how=(unshare --mount --propagation private --)
  "${how[@]}" true 2>/dev/null || how=()
  "${how[@]}" "$BASH" -c \
    'set -euo pipefail; ROOT=$1 JOBS=$2 WIN_DIR=$3; shift 3; source "$ROOT/tools/windows.sh"; "$@"' \
    tavrosa-wine32 "$ROOT" "$JOBS" "$WIN_DIR" "$@"
}

# A private Wine: every Wine process of the stage gets a prefix of its own in the build tree, a HOME
# and a TMPDIR there too (Debian's Wine keeps its server's socket and lock in $TMPDIR/wine-*), no
# menu or desktop entries, no display and no chatter. Nothing of another Wine user on the machine
# is shared, and nothing outside the build tree and the cache folder is written.
# win_wine_env <prefix name> <win64|win32> <host|chroot>: exports that set-up in this shell (call
# it in a subshell). WIN_LOADER and WIN_SERVER are then the commands that start Wine.
win_wine_env() {
  local name=$1 arch=$2 where=$3
  export WINEPREFIX=$WIN_DIR/$name WINEARCH=$arch WINEDEBUG=-all
  export HOME=$WIN_DIR/wine-home TMPDIR=$WIN_DIR/wine-tmp
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME WINEPATH
  mkdir -p "$HOME" "$TMPDIR"
  if [ "$where" = chroot ]; then
    export TAV_WINE32_ROOT=$WIN32_ROOT
    local in=(chroot "$WIN32_ROOT")
    if [ "$arch" = win32 ]; then WIN_LOADER=("${in[@]}" /usr/lib/wine/wine)
    else WIN_LOADER=("${in[@]}" /usr/lib/wine/wine64); fi
    WIN_SERVER=("${in[@]}" /usr/lib/wine/wineserver)
  else
    WIN_LOADER=("$WIN_WINE")
    WIN_SERVER=("$WIN_WINESERVER")
  fi
}

# win_prefix_processes <prefix folder>: the processes whose Wine prefix is at or below it.
win_prefix_processes() {
  local e
  for e in /proc/[0-9]*/environ; do
    { tr '\0' '\n' < "$e"; } 2>/dev/null | grep -q -E "^WINEPREFIX=$1(/|\$)" && echo "${e:6:-8}"
  done
  true
}

# Ends the prefix's wineserver and its helpers, waits for them, ends any helper that outlived its
# server (a winedevice.exe was seen to), and removes the server's folder (its lock would stay).
win_wine_stop() {
  "${WIN_SERVER[@]}" -k >/dev/null 2>&1 </dev/null || true
  "${WIN_SERVER[@]}" -w >/dev/null 2>&1 </dev/null || true
  local left
  left=$(win_prefix_processes "$WINEPREFIX")
  if [ -n "$left" ]; then
    # shellcheck disable=SC2086
    kill $left 2>/dev/null || true
    sleep 1
    # shellcheck disable=SC2086
    kill -9 $left 2>/dev/null || true
  fi
  local f=$WINEPREFIX/wineserver d
  if [ -r "$f" ]; then
    d=$(cat "$f" 2>/dev/null || true)
    case "$d" in "$TMPDIR"/wine-*) rm -rf "$d" ;; esac
  fi
  rm -rf "$TMPDIR"/wine-*
}

# In a subshell that set up a prefix: its Wine ends with the subshell, also when interrupted.
win_wine_stop_on_exit() {
  trap win_wine_stop EXIT
  trap 'exit 130' INT TERM HUP
}

# Makes the prefix if it is not complete (an interrupted wineboot leaves no system.reg, or one
# without the marker), then starts its wineserver and Wine's helper processes once with their
# standard streams sent elsewhere: started by a test, they would inherit its output pipe and keep
# CTest waiting.
win_wine_start() {
  win_wine_stop
  if [ ! -f "$WINEPREFIX/.tavrosa-ready" ]; then
    rm -rf "$WINEPREFIX"
    "${WIN_LOADER[@]}" wineboot -i >/dev/null 2>&1 </dev/null \
      || { echo "tavrosa: wineboot failed for $WINEPREFIX" >&2; return 1; }
    win_wine_stop
    touch "$WINEPREFIX/.tavrosa-ready"
  fi
  "${WIN_SERVER[@]}" -p >/dev/null 2>&1 </dev/null
  "${WIN_LOADER[@]}" cmd /c exit >/dev/null 2>&1 </dev/null
}

# win_verdicts <ctest -V log>: the tests that CTest counted as passed but that printed no verdict
# of their own (GoogleTest's "[  PASSED  ] <n> test(s)." with n > 0 or a probe's "[  PASSED  ]
# <what>", the fuzz replay's "no fault", the import check's "every import of <n> ..."): Linux sees
# only the low 8 bits of a Windows exit code, and a filter that matches no test passes with
# "0 tests".
win_verdicts() {
  awk '
    match($0, /^[0-9]+: /) { n = substr($0, 1, RLENGTH - 2)
      if (($0 ~ /\[  PASSED  \] / && $0 !~ /\[  PASSED  \] 0 tests?\./) || $0 ~ /no fault|every import of [1-9]/)
        verdict[n] = 1 }
    / Test +#[0-9]+: .* Passed / { split($0, a, "#"); split(a[2], b, ":"); passed[b[1]] = $0 }
    END { for (n in passed) if (!(n in verdict)) print passed[n] }' "$1"
}

# win_failed_output <ctest -V log>: each failed test's own output (the last 60 lines of it).
win_failed_output() {
  awk '
    / Test +#[0-9]+: / && /\*\*\*(Failed|Timeout|Exception)|Not Run/ {
      split($0, a, "#"); split(a[2], b, ":"); failed[b[1]] = $0 }
    match($0, /^[0-9]+: /) { n = substr($0, 1, RLENGTH - 2); out[n] = out[n] "\n" substr($0, RLENGTH + 1)
      if (++lines[n] > 60) out[n] = substr(out[n], index(substr(out[n], 2), "\n") + 1) }
    END { for (n in failed) { print "---- " failed[n]; print "---- its output:" out[n] } }' "$1"
}

# win_run_tests <build dir> <label> [ctest args...]: the tests of a build under the Wine set up by
# win_wine_env, each limited to WIN_TEST_TIMEOUT seconds.
win_run_tests() {
  local dir=$1 label=$2; shift 2
  local log=$dir/wine_tests-$label.log rc=0
  win_wine_start || return 1
  # WIN_CTEST_ARGS: more CTest arguments for every run, such as -R <tests> by hand.
  # shellcheck disable=SC2086
  (cd "$dir" && ctest -V -j "$JOBS" --timeout "$WIN_TEST_TIMEOUT" --no-tests=error ${WIN_CTEST_ARGS:-} "$@") \
    >"$log" 2>&1 || rc=$?
  win_wine_stop
  local silent
  silent=$(win_verdicts "$log")
  echo "tavrosa: windows: $label: $(grep -E '^[0-9]+% tests passed' "$log" || echo 'no summary')"
  grep -E '^Total Test time' "$log" || true
  if [ -n "$silent" ]; then
    echo "tavrosa: $label: tests that passed without printing a verdict:" >&2
    echo "$silent" >&2
    rc=1
  fi
  if [ $rc -ne 0 ]; then
    win_failed_output "$log" >&2
    grep -E '^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess|Not Run|Exception)' "$log" >&2 || true
    echo "tavrosa: $label: Windows tests failed; the full output is in $log" >&2
    return 1
  fi
}

# win_check_install <arch> <win64|win32> <host|chroot>: installs the build into a folder of its
# own, checks that every program and DLL there finds what it imports on a bare Windows, and runs
# the installed demo in a fresh prefix: it has to load every installed plug-in, and every DLL of
# its process that is not one of Wine's own has to come from the installation. (Wine's own DLLs
# import a zlib1.dll of Wine's, so refusing that one, WINEDLLOVERRIDES=zlib1=n, stops Wine itself;
# the import check is what proves that nothing of ours needs it.)
win_check_install() {
  local arch=$1 warch=$2 where=$3
  local inst=$WIN_DIR/install-$arch out=$WIN_DIR/install-$arch-demo far="$WIN_DIR/Zoë 日本 Δ-$arch"
  rm -rf "$inst" "$out" "$far" "$WIN_DIR/wineprefix-fresh-$arch"
  cmake --install "$WIN_DIR/$arch" --prefix "$inst" >"$inst.log" 2>&1 \
    || { tail -n 20 "$inst.log" >&2; echo "tavrosa: installing the $arch build failed" >&2; return 1; }
  cmake -DOBJDUMP="$(win_objdump "$arch")" -DDIRS="$inst/bin;$inst/lib" -DENGINE="$inst/bin/tavrosa_v3_core.dll" \
    -P "$ROOT/cmake/TavCheckImports.cmake" || return 1
  mkdir -p "$out"
  local rc=0
  (
    win_wine_env "wineprefix-fresh-$arch" "$warch" "$where"
    win_wine_stop_on_exit
    win_wine_start || exit 1
    (cd "$out" && WINEDEBUG=-all,+loaddll timeout 600 "${WIN_LOADER[@]}" "$inst/bin/tavrosa_demo.exe" "$out") \
      >"$out.log" 2>&1 </dev/null
    r=$?
    # The same installation copied under a folder whose name is not ASCII, writing there too.
    if [ $r -eq 0 ]; then
      mkdir -p "$far/demo" && cp -a "$inst" "$far/" \
        && (cd "$far/demo" && WINEDEBUG=-all,+loaddll timeout 600 "${WIN_LOADER[@]}" \
              "$far/$(basename "$inst")/bin/tavrosa_demo.exe" "$far/demo") >"$out-far.log" 2>&1 </dev/null
      r=$?
    fi
    win_wine_stop
    exit $r
  ) || rc=$?
  rm -rf "$WIN_DIR/wineprefix-fresh-$arch"
  # The loaded modules, as Unix paths: L"Z:\\work\\...\\x.dll" ... native.
  local native foreign missing="" p
  native=$(sed -n 's/.*loaddll.*Loaded L"\([^"]*\)".*: native.*/\1/p' "$out.log" | sed 's/\\\\/\//g; s/^[Zz]://')
  foreign=$(echo "$native" | grep -v -F "$inst/" || true)
  for p in "$inst"/lib/tavrosa-plugins/*.dll; do
    echo "$native" | grep -q -x -F "$p" || missing+=" $(basename "$p")"
  done
  # Wine's trace writes the folder's other characters escaped; the plug-ins' own names are ASCII.
  for p in "$inst"/lib/tavrosa-plugins/*.dll; do
    grep -q "Loaded L\".*tavrosa-plugins\\\\\\\\$(basename "$p")\".*: native" "$out-far.log" 2>/dev/null \
      || missing+=" $(basename "$p") (under '$(basename "$far")')"
  done
  [ -s "$far/demo/tavrosa.png" ] && [ -s "$far/demo/tavrosa.xml" ] \
    || missing+=" (no picture or scene file written under '$(basename "$far")')"
  if [ $rc -ne 0 ] || [ -n "$foreign" ] || [ -n "$missing" ] || ! grep -q 'perspective camera' "$out.log" \
     || ! grep -q 'perspective camera' "$out-far.log"; then
    grep -v 'trace:loaddll' "$out.log" | tail -n 40 >&2
    [ -f "$out-far.log" ] && grep -v 'trace:loaddll' "$out-far.log" | tail -n 20 >&2
    [ -n "$foreign" ] && echo "tavrosa: DLLs from outside the installation: $foreign" >&2
    [ -n "$missing" ] && echo "tavrosa: plug-ins not loaded:$missing" >&2
    echo "tavrosa: the installed $arch demo failed (rc $rc)" >&2
    return 1
  fi
  echo "tavrosa: windows: installed $arch demo, $(echo "$native" | wc -l) DLLs of its own, all from" \
       "the installation: $(grep -m1 '^Tavrosa demo' "$out.log")"
  echo "tavrosa: windows: the $arch installation copied under '$(basename "$far")' loads every plug-in and" \
       "writes its picture there"
}

win_objdump() {
  case "$1" in x86_64) echo x86_64-w64-mingw32-objdump ;; *) echo i686-w64-mingw32-objdump ;; esac
}

# The 32-bit part, in a private mount namespace (win32_unshared): the 32-bit Wine system, the
# checkout and the build tree bind-mounted at their own paths in it, then the i686 tests in a
# 32-bit prefix and in a 64-bit one (a 32-bit process on 64-bit Windows: WoW64), then the
# installed i686 demo. The mounts are undone by path whatever happens.
win32_stage() {
  local t=$SECONDS rc=0
  win32_make_root || return 1
  echo "tavrosa: windows: 32-bit Wine system $((SECONDS - t)) s"
  trap 'win32_stop_all; win32_unmount_under "$WIN32_ROOT"' EXIT
  trap 'exit 130' INT TERM HUP
  local binds=("$ROOT")
  case "$WIN_DIR/" in "$ROOT"/*) ;; *) binds+=("$WIN_DIR") ;; esac
  win32_mount "$WIN32_ROOT" "${binds[@]}"
  t=$SECONDS
  (win_wine_env wineprefix-win32 win32 chroot && win_run_tests "$WIN_DIR/i686" i686-win32) || rc=1
  echo "tavrosa: windows: i686 tests, 32-bit prefix $((SECONDS - t)) s"
  t=$SECONDS
  (win_wine_env wineprefix-wow64 win64 chroot && win_run_tests "$WIN_DIR/i686" i686-wow64) || rc=1
  echo "tavrosa: windows: i686 tests, 64-bit prefix $((SECONDS - t)) s"
  win_check_install i686 win32 chroot || rc=1
  win32_stop_all
  win32_unmount_under "$WIN32_ROOT" || rc=1
  trap - EXIT INT TERM HUP
  return $rc
}

win32_stop_all() {
  local p
  for p in wineprefix-win32:win32 wineprefix-wow64:win64 wineprefix-fresh-i686:win32; do
    [ -d "$WIN_DIR/${p%%:*}" ] || continue
    (win_wine_env "${p%%:*}" "${p##*:}" chroot && win_wine_stop)
  done
}

# What the stage must leave as it found, where Wine would write if it were not kept private: its
# default prefix, menu and desktop entries and user folders under $HOME, and its server folders
# (wine-*/server-<device>-<inode>) for the stage's prefixes under /tmp. Names, sizes and times.
win_outside_listing() {
  local d
  for d in .wine .config/menus .local/share/applications .local/share/mime .local/share/icons \
           .local/share/desktop-directories Desktop Documents Downloads Music Pictures Videos Templates; do
    [ -e "$HOME/$d" ] && find "$HOME/$d" -maxdepth 3 -printf '%p %s %T@\n' 2>/dev/null
  done
  for d in "$WIN_DIR"/wineprefix "$WIN_DIR"/wineprefix-*; do
    [ -d "$d" ] && find /tmp -maxdepth 2 -name "$(stat -c 'server-%D-' "$d")$(printf '%x' "$(stat -c %i "$d")")"
  done
  true
}

windows_stage() {
  local t0=$SECONDS t failed=()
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
  # The i686 tests run under the 32-bit Wine of a chroot (tools/wine32-run.sh).
  win_build i686 -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/tools/wine32-run.sh"
  echo "tavrosa: windows: build i686 $((SECONDS - t)) s"
  local before
  before=$(win_outside_listing | sort)
  t=$SECONDS
  (win_wine_env wineprefix win64 host && win_wine_stop_on_exit && win_run_tests "$WIN_DIR/x86_64" x86_64) \
    || failed+=("x86_64 tests")
  echo "tavrosa: windows: x86_64 tests under Wine $((SECONDS - t)) s"
  win_check_install x86_64 win64 host || failed+=("x86_64 installation")
  t=$SECONDS
  win32_unshared win32_stage || failed+=("i686")
  echo "tavrosa: windows: 32-bit part $((SECONDS - t)) s"
  local changed
  changed=$(comm -13 <(echo "$before") <(win_outside_listing | sort))
  if [ -n "$changed" ]; then
    echo "tavrosa: the Windows stage changed files outside the build tree and the cache:" >&2
    echo "$changed" >&2
    failed+=("private Wine")
  fi
  local left
  left=$(win_prefix_processes "$WIN_DIR/wineprefix[^/]*")
  if [ -n "$left" ]; then
    echo "tavrosa: Wine processes of the stage are still running: $left" >&2
    failed+=("private Wine")
  fi
  echo "tavrosa: windows: disk $(du -sh "$WIN_DIR" 2>/dev/null | cut -f1) in $WIN_DIR," \
       "$(du -sh "$WIN32_ROOT" 2>/dev/null | cut -f1) in $WIN32_ROOT"
  echo "tavrosa: windows: stage $((SECONDS - t0)) s"
  if [ ${#failed[@]} -ne 0 ]; then
    echo "tavrosa: windows: FAILED: ${failed[*]}" >&2
    return 1
  fi
}
