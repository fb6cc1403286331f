#!/usr/bin/env bash
# Fetches pugixml (the XML document and XPath library behind the XML
# statements) from Debian's `pugixml` source package and caches it outside
# the checkout. The library is one .cpp file; the engine's CMake compiles it
# for whichever architecture it builds, so nothing is built here.
#
#   tools/build-pugixml.sh
#
# Cache layout (QV_CACHE defaults to ~/.cache/quorvane):
#   $QV_CACHE/pugixml/<source-version>/src/       unpacked source tree
# A second run with the same source version only checks the cache.
#
# Prints at the end, for callers to eval:
#   QV_PUGIXML_SOURCE=<source tree>
set -euo pipefail

CACHE_ROOT="${QV_CACHE:-$HOME/.cache/quorvane}/pugixml"
mkdir -p "$CACHE_ROOT"

log() { echo "build-pugixml: $*" >&2; }

# The version apt-get source would fetch now; offline, the newest cached one.
VERSION="$(apt-get source --print-uris pugixml 2>/dev/null \
  | sed -n "s/^'[^']*' pugixml_\(.*\)\.dsc .*/\1/p" | head -n1 || true)"
if [[ -z "$VERSION" ]]; then
  VERSION="$(ls -1 "$CACHE_ROOT" 2>/dev/null | grep -v '^\.' | sort -V | tail -n1 || true)"
  [[ -n "$VERSION" ]] || { log "cannot find the pugixml source package (deb-src enabled?)"; exit 1; }
  log "apt-get gives no version; using cached $VERSION"
fi

VDIR="$CACHE_ROOT/$VERSION"
SRC="$VDIR/src"
mkdir -p "$VDIR"

exec 9>"$VDIR/.lock"
flock 9

if [[ ! -f "$SRC/.complete" ]]; then
  log "fetching source package pugixml $VERSION"
  rm -rf "$SRC" "$VDIR/fetch"
  mkdir -p "$VDIR/fetch"
  (cd "$VDIR/fetch" && apt-get source "pugixml=$VERSION" >"$VDIR/fetch.log" 2>&1) \
    || { cat "$VDIR/fetch.log" >&2; log "apt-get source failed"; exit 1; }
  tree="$(find "$VDIR/fetch" -mindepth 1 -maxdepth 1 -type d -name 'pugixml-*' | head -n1)"
  [[ -n "$tree" && -f "$tree/src/pugixml.cpp" && -f "$tree/src/pugixml.hpp" ]] \
    || { log "unpacked source tree not found"; exit 1; }
  mv "$tree" "$SRC"
  rm -rf "$VDIR/fetch"
  touch "$SRC/.complete"
fi

echo "QV_PUGIXML_SOURCE=$SRC"
