#!/bin/sh
# Runs a 32-bit Windows program under the 32-bit Wine of the Debian chroot that the Windows stage
# makes (tools/windows.sh), in the current folder: the CTest emulator of the i686 build. The
# chroot has the checkout and the build tree mounted at their own paths; WINEPREFIX and the rest
# of Wine's set-up come from the environment.
#   TAV_WINE32_ROOT=<chroot> tools/wine32-run.sh <program.exe> [args...]
if [ -z "$TAV_WINE32_ROOT" ] || [ ! -x "$TAV_WINE32_ROOT/usr/lib/wine/wine" ]; then
  echo "wine32-run: TAV_WINE32_ROOT does not name a chroot with 32-bit Wine" >&2
  exit 127
fi
exec chroot "$TAV_WINE32_ROOT" /bin/sh -c 'cd "$1" || exit 127; shift; exec /usr/lib/wine/wine "$@"' \
  wine32-run "$PWD" "$@"
