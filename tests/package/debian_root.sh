#!/usr/bin/env bash
# A fresh minimal Debian root of a release, unpacked from a cache that debootstrap fills once per
# machine, so that a second run (a clean clone in CI included) downloads no root again.
#   debian_root.sh <release codename> <new root dir>
#   debian_root.sh --cache-only <release codename>...   only fills the cache (CI starts this early)
# Environment:
#   VELNOR_ROOTS_CACHE   where the roots and the packages apt downloaded into them are kept
#                        (default /var/cache/velnor-test-roots, outside any clone)
#   VELNOR_DEBIAN_MIRROR the Debian archive (default: the one this machine's apt sources name)
# Needs root (debootstrap, chroot). The cache key is the release, the mirror and this script's
# debootstrap line, never a date: the root is brought up to date by apt-get update in each run.
set -euo pipefail

if [[ "${1:-}" == --cache-only ]]; then
  for r in "${@:2}"; do "$0" "$r" "" || exit 1; done
  exit 0
fi
release=$1
root=$2
cache=${VELNOR_ROOTS_CACHE:-/var/cache/velnor-test-roots}

# The machine's own mirror, as its deb822 or one-line sources name it; Debian's archive otherwise.
mirror_of_machine() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    awk '/^URIs:/ {u = $2} /^Suites:/ && u ~ /\/debian\/?$/ {print u; exit}' "$f"
  done | head -n 1
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] || continue
    awk '$1 == "deb" && $2 ~ /\/debian\/?$/ {print $2; exit}' "$f"
  done | head -n 1
}
mirror=${VELNOR_DEBIAN_MIRROR:-$(mirror_of_machine | head -n 1)}
mirror=${mirror:-http://deb.debian.org/debian}
mirror=${mirror%/}

# A user to run the program as, and apt told to keep what it downloads (the cache directory is
# bound over /var/cache/apt/archives while the root is in use).
bootstrap=(debootstrap --variant=minbase --include=ca-certificates "$release")
key=$(printf '%s\n' "${bootstrap[*]}" "$mirror" "v1" | sha256sum | cut -c1-16)
tarball=$cache/$release-$key.tar

mkdir -p "$cache"
# One bootstrap of a release at a time; a second caller waits for it and then uses its root.
exec 9>"$cache/$release.lock"
flock 9
if [[ ! -s "$tarball" ]]; then
  command -v debootstrap >/dev/null || { echo "debootstrap is missing (scripts/install-deps.sh --test)" >&2; exit 1; }
  mkdir -p "$cache"
  tmp=$(mktemp -d "$cache/.$release.XXXXXX")
  echo "debian_root: bootstrapping $release from $mirror into the cache (a few minutes, once)" >&2
  if ! "${bootstrap[@]}" "$tmp/root" "$mirror" >"$tmp/debootstrap.log" 2>&1; then
    tail -n 20 "$tmp/debootstrap.log" >&2
    rm -rf "$tmp"
    exit 1
  fi
  # The release's security updates too, as a listener's machine has them.
  security=${mirror%/debian}/debian-security
  {
    echo "deb $mirror $release main"
    echo "deb $mirror $release-updates main"
    echo "deb $security $release-security main"
  } >"$tmp/root/etc/apt/sources.list"
  echo 'Binary::apt::APT::Keep-Downloaded-Packages "true";' >"$tmp/root/etc/apt/apt.conf.d/90velnor-keep-debs"
  chroot "$tmp/root" useradd --create-home --uid 4242 listener
  rm -rf "$tmp/root/var/cache/apt/archives/"*.deb "$tmp/root/var/lib/apt/lists/"*_* 2>/dev/null || true
  tar -C "$tmp/root" -cf "$tmp/root.tar" .
  mv "$tmp/root.tar" "$tarball"
  rm -rf "$tmp"
fi

flock -u 9
[[ -n "$root" ]] || exit 0
mkdir -p "$root" "$cache/$release-debs"
tar -C "$root" -xf "$tarball"
echo "$cache/$release-debs"
