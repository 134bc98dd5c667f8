#!/bin/sh
# Fetches real OFF meshes (bunny, armadillo, dragon, elephant) for kdtree_vs_embree from Debian's
# libcgal-demo package, unpacked into a folder outside the repository. The package is only
# downloaded and unpacked, not installed, so none of its dependencies are fetched.
#   bench/fetch_meshes.sh [folder]        (default /tmp/tavrosa-meshes)
set -eu
dest=${1:-/tmp/tavrosa-meshes}
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dest"
case "$(cd "$dest" && pwd)/" in
  "$repo"/*) echo "fetch_meshes.sh: $dest lies inside the repository" >&2; exit 1 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
(cd "$work" && apt-get download libcgal-demo)
dpkg-deb -x "$work"/libcgal-demo_*.deb "$work/x"
# The meshes sit in a data archive inside the package.
data=$(find "$work/x" -name data.tar.gz | head -n 1)
for m in bunny00 armadillo ChineseDragon-10kv refined_elephant; do
  tar -xzf "$data" -C "$work" "data/meshes/$m.off"
  cp "$work/data/meshes/$m.off" "$dest/"
done
ls -l "$dest"/*.off
