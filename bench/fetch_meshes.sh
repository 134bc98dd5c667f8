#!/bin/sh
# Fetches real OFF meshes (bunny, armadillo, dragon, elephant, ...) for kdtree_vs_embree from
# Debian's libcgal-demo package, unpacked into a folder outside the repository; the package is
# not installed and none of its dependencies are fetched.
#   bench/fetch_meshes.sh [folder]        (default /tmp/tavrosa-meshes)
set -eu
dest=${1:-/tmp/tavrosa-meshes}
case "$(cd "$(dirname "$0")/.." && pwd)" in
  "$(mkdir -p "$dest" && cd "$dest" && pwd)"*) echo "fetch_meshes.sh: $dest lies inside the repository" >&2; exit 1 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download libcgal-demo >/dev/null)
dpkg-deb -x "$work"/libcgal-demo_*.deb "$work/x"
find "$work/x" -iname '*.off' -size +20k | while read -r f; do
  cp "$f" "$dest/"
done
# Keep one copy per name, largest first would need more logic; list what we have.
ls -1S "$dest"/*.off | head -n 40
