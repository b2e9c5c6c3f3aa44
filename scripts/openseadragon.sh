#!/usr/bin/env bash
# Fetches OpenSeadragon (BSD-3-Clause), the viewer of the pages written
# beside pyramids, with npm (`npm pack`) into .cache, where the build embeds
# it (its licence file with it). The tarball's checksum is pinned. Without
# it the program builds all the same, and pyramids need --no-viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
version=6.1.1
sha256=b4ab2942f33b90e0448e4d20fc5ed14cee049f1f3ae49d70afd4b05e9a2f92d0
dest=.cache/openseadragon-$version/openseadragon
[ -f "$dest/openseadragon.min.js" ] && exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The npm client fetches the package by its name from the registry it is set up for.
if ! command -v npm >/dev/null || ! (cd "$tmp" && npm pack "openseadragon@$version" --silent >/dev/null 2>&1); then
  echo "Could not fetch openseadragon@$version with npm: pyramids will need --no-viewer" >&2
  exit 0
fi
echo "$sha256  $tmp/openseadragon-$version.tgz" | sha256sum -c --quiet
tar xzf "$tmp/openseadragon-$version.tgz" -C "$tmp"
mkdir -p "$dest"
cp "$tmp/package/build/openseadragon/openseadragon.min.js" "$tmp/package/LICENSE.txt" "$dest/"
cp -r "$tmp/package/build/openseadragon/images" "$dest/"
