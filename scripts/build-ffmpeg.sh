#!/usr/bin/env bash
# Builds the lean, static FFmpeg the player links: only the protocols, containers and audio decoders a
# radio meets, from Debian's own source package of the very version the machine's FFmpeg libraries
# carry (so the code, patches and security fixes are Debian's), into <build-dir>/ffmpeg-lean/prefix.
#
#   scripts/build-ffmpeg.sh <build-dir>
#
# A second run with the same version and configure line does nothing (stamp file in the prefix).
# Environment:
#   VELNOR_FFMPEG_VERSION  Debian version to fetch (default: the installed libavcodec's)
#   VELNOR_FFMPEG_SRC      an already unpacked FFmpeg source tree to build instead of fetching (offline)
#   VELNOR_FFMPEG_JOBS     parallel make jobs (default: nproc)
# The configure line used is written to <prefix>/configure-line.txt; docs/ffmpeg-lean.md explains it.
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
mkdir -p "$1"
root="$(cd "$1" && pwd)/ffmpeg-lean"
prefix="$root/prefix"
jobs="${VELNOR_FFMPEG_JOBS:-$(nproc)}"

version="${VELNOR_FFMPEG_VERSION:-}"
if [[ -z "$version" ]]; then
  for p in libavcodec59 libavcodec-dev; do
    version="$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || true)"
    [[ -n "$version" ]] && break
  done
fi
if [[ -z "$version" && -z "${VELNOR_FFMPEG_SRC:-}" ]]; then
  echo "build-ffmpeg: cannot tell which FFmpeg version to fetch (libavcodec59 is not installed);" \
    "set VELNOR_FFMPEG_VERSION or VELNOR_FFMPEG_SRC" >&2
  exit 1
fi

# Everything a radio stream can arrive as: plain and TLS HTTP (Icecast/Shoutcast, HLS with AES segments),
# MMS over HTTP and over TCP, and the containers/codecs those carry. Nothing else is compiled: no
# encoders, filters, devices, scaler or programs, no muxers but the few recording needs, and no library
# is picked up just because the build machine happens to have it (--disable-autodetect); the few that
# are needed are named.
# OpenSSL for TLS rather than GnuTLS: fewer libraries mapped, and FFmpeg's GnuTLS glue loads the whole
# system CA store on every connection even with verification off (docs/ffmpeg-lean.md has the numbers).
# zlib (gzip-encoded HTTP bodies, compressed MP4 headers) is already mapped by Qt, so it costs nothing.
protocols=(file tcp http https tls mmsh mmst hls crypto)
demuxers=(asf mp3 aac ogg flac hls mpegts mov wav matroska loas)
decoders=(mp3float mp2float aac aac_latm ac3 eac3 wmav1 wmav2 wmapro vorbis opus flac pcm_s16le pcm_s24le pcm_f32le pcm_u8)
parsers=(mpegaudio aac aac_latm ac3 vorbis opus flac)
# Recording copies the stream's own packets into one file per song: these write each codec's plain
# container (ID3v2 for MP3, ADTS for AAC, Ogg for Vorbis and Opus), nothing is re-encoded.
muxers=(mp3 adts ogg opus)
join() { local IFS=,; echo "$*"; }
config=(
  --prefix="$prefix"
  --enable-static --disable-shared --enable-pic
  --disable-programs --disable-doc --disable-debug
  --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc
  --disable-everything --disable-autodetect
  --enable-pthreads --enable-openssl --enable-zlib --disable-iconv
  --enable-swresample
  --enable-protocol="$(join "${protocols[@]}")"
  --enable-demuxer="$(join "${demuxers[@]}")"
  --enable-decoder="$(join "${decoders[@]}")"
  --enable-parser="$(join "${parsers[@]}")"
  --enable-muxer="$(join "${muxers[@]}")"
  --optflags=-O2
)
# Our own fixes on top of Debian's source, applied in name order; their contents are part of the stamp.
patches=("$(cd "$(dirname "$0")" && pwd)"/ffmpeg-patches/*.patch)
stamp_text="debian-version=${version:-none} src=${VELNOR_FFMPEG_SRC:-debian}
configure ${config[*]}
patches $(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)"

if [[ -f "$prefix/.stamp" && "$(cat "$prefix/.stamp")" == "$stamp_text" ]]; then
  echo "build-ffmpeg: up to date in $prefix"
  exit 0
fi

start=$SECONDS
if [[ -n "${VELNOR_FFMPEG_SRC:-}" ]]; then
  src="$(cd "$VELNOR_FFMPEG_SRC" && pwd)"
else
  # A private apt configuration: the machine's own mirrors as deb-src, with lists, caches and state
  # under the build dir, so the system's apt setup is neither read for sources nor written. apt checks
  # the Release signature and the checksums of the .dsc and tarballs; dpkg-source checks them again.
  apt="$root/apt"
  rm -rf "$apt" "$root/src"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/state" "$root/src"
  : >"$apt/sources.list"
  : >"$apt/state/status"
  found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
    found=1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt/sources.list"
    found=1
  done
  if ((!found)); then
    echo "build-ffmpeg: no apt sources configured on this machine" >&2
    exit 1
  fi
  aptopts=(
    -o Dir::Etc::sourcelist="$apt/sources.list"
    -o Dir::Etc::sourceparts="$apt/sources.list.d"
    -o Dir::State="$apt/state"
    -o Dir::State::lists="$apt/lists"
    -o Dir::State::status="$apt/state/status"
    -o Dir::Cache="$apt/cache"
    -o APT::Sandbox::User="$(id -un)"
  )
  echo "build-ffmpeg: fetching Debian's ffmpeg source $version"
  apt-get "${aptopts[@]}" -qq update </dev/null
  if ! (cd "$root/src" && apt-get "${aptopts[@]}" -qq source --download-only "ffmpeg=$version" </dev/null); then
    have=$(apt-cache "${aptopts[@]}" showsrc ffmpeg 2>/dev/null | sed -n 's/^Version: //p' | sort -u | tr '\n' ' ')
    echo "build-ffmpeg: the archive has no ffmpeg source $version (it has: ${have:-none})." \
      "Upgrade the installed FFmpeg libraries, or set VELNOR_FFMPEG_VERSION to one of those." >&2
    exit 1
  fi
  dsc=("$root"/src/ffmpeg_*.dsc)
  # Its own warning that the .dsc's signer is not in a keyring here is expected: apt already checked the
  # .dsc against the signed index.
  if ! dpkg-source -x "${dsc[0]}" "$root/src/ffmpeg" >"$root/src/dpkg-source.log" 2>&1; then
    cat "$root/src/dpkg-source.log" >&2
    exit 1
  fi
  src="$root/src/ffmpeg"
fi
for p in "${patches[@]}"; do
  # A tree given by VELNOR_FFMPEG_SRC may carry them already from an earlier run.
  if patch -d "$src" -p1 -R -s -f --dry-run <"$p" >/dev/null 2>&1; then continue; fi
  patch -d "$src" -p1 -s -f <"$p" || { echo "build-ffmpeg: $(basename "$p") does not apply" >&2; exit 1; }
done
fetched=$SECONDS

rm -rf "$root/build" "$prefix"
mkdir -p "$root/build"
cd "$root/build"
line=configure
for a in "${config[@]}"; do
  if [[ "$a" =~ [[:space:]] ]]; then line+=" '$a'"; else line+=" $a"; fi
done
echo "$line" >"$root/configure-line.txt"
echo "build-ffmpeg: $(cat "$root/configure-line.txt")"
if ! nice -n 10 "$src/configure" "${config[@]}" >configure.out 2>&1; then
  tail -n 30 configure.out >&2
  echo "build-ffmpeg: configure failed, see $root/build/config.log" >&2
  exit 1
fi
configured=$SECONDS
nice -n 10 make -s -j"$jobs" >make.out 2>&1 || { tail -n 40 make.out >&2; exit 1; }
make -s install >>make.out 2>&1 || { tail -n 40 make.out >&2; exit 1; }
mv "$root/configure-line.txt" "$prefix/configure-line.txt"
printf '%s' "$stamp_text" >"$prefix/.stamp"
echo "build-ffmpeg: done in $((SECONDS - start)) s (fetch $((fetched - start)) s," \
  "configure $((configured - fetched)) s, build $((SECONDS - configured)) s) into $prefix"
