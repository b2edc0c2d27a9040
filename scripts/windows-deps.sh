#!/usr/bin/env bash
# Builds the Windows dependency prefix for the cross-build: liblzma, libbz2,
# libarchive (only what gorvik uses, see below) and utf8proc cross-built static
# from pinned Debian source packages, beside Debian's own mingw builds of zlib
# and libgcrypt (installed as packages), and
# cpp-httplib's single header for the tests' loopback servers (Debian's
# package ships it split, its implementation in a Linux shared library).
#
# The prefix is cached outside the repository under
# ${GORVIK_WINDOWS_DEPS_CACHE:-/var/cache/gorvik-windows-deps}/<key>, the key
# made from the pinned versions, the compiler, the toolchain file and this
# script's contents: a second run only prints the path. The last line of output is the prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --windows

# Pinned Debian source packages (bookworm). When the archive drops a version,
# move the pin to the one `apt-cache showsrc` lists.
XZ_VERSION=5.4.1-1+deb12u2
LIBARCHIVE_VERSION=3.6.2-1+deb12u5
UTF8PROC_VERSION=2.8.0-1
HTTPLIB_VERSION=0.11.4+ds-1+deb12u1
BZIP2_VERSION=1.0.8-5

triple=x86_64-w64-mingw32
sysroot=/usr/$triple
cache_root=${GORVIK_WINDOWS_DEPS_CACHE:-/var/cache/gorvik-windows-deps}
compiler=$($triple-g++-posix -dumpfullversion)
key=$( {
  echo "xz=$XZ_VERSION libarchive=$LIBARCHIVE_VERSION utf8proc=$UTF8PROC_VERSION httplib=$HTTPLIB_VERSION"
  echo "bzip2=$BZIP2_VERSION gcc=$compiler"
  dpkg-query -W -f='${Package}=${Version}\n' libz-mingw-w64-dev libgcrypt-mingw-w64-dev
  cat scripts/windows-deps.sh cmake/toolchain-mingw64.cmake
} | sha256sum | cut -c1-16)
prefix=$cache_root/$key

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt's download user writes into it
jobs=$(nproc 2>/dev/null || echo 2)

# Sources through a private deb-src list: /etc/apt stays untouched.
echo "windows-deps: fetching Debian sources" >&2
apt_opts=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/apt-cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root)
mkdir -p "$work/lists/partial" "$work/apt-cache/archives/partial" "$work/src"
uris=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$uris" ] || uris="http://deb.debian.org/debian http://deb.debian.org/debian-security"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
for uri in $uris; do
  case "$uri" in
    *security*) echo "deb-src [signed-by=$keyring] $uri bookworm-security main" ;;
    *) echo "deb-src [signed-by=$keyring] $uri bookworm main" ;;
  esac
done >"$work/sources.list"
apt-get "${apt_opts[@]}" update -qq >/dev/null
(cd "$work/src" && apt-get "${apt_opts[@]}" source -qq --download-only \
  "xz-utils=$XZ_VERSION" "libarchive=$LIBARCHIVE_VERSION" "utf8proc=$UTF8PROC_VERSION" \
  "cpp-httplib=$HTTPLIB_VERSION" "bzip2=$BZIP2_VERSION" >/dev/null)
for dsc in "$work"/src/*.dsc; do
  (cd "$work/src" && dpkg-source -q -x "$dsc" >/dev/null 2>&1)
done
srcdir() { find "$work/src" -maxdepth 1 -type d -name "$1-*" | head -n1; }

stage=$work/prefix
mkdir -p "$stage/include" "$stage/lib"
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake"
  -DGORVIK_WINDOWS_DEPS="$stage" -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF)

echo "windows-deps: liblzma" >&2
cmake -S "$(srcdir xz-utils)" -B "$work/b-xz" "${common[@]}" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/b-xz" -j"$jobs" --target liblzma >/dev/null
cp "$(srcdir xz-utils)"/src/liblzma/api/lzma.h "$stage/include/"
cp -r "$(srcdir xz-utils)"/src/liblzma/api/lzma "$stage/include/"
cp "$work"/b-xz/liblzma.a "$stage/lib/"

echo "windows-deps: utf8proc" >&2
cmake -S "$(srcdir utf8proc)" -B "$work/b-utf8proc" "${common[@]}" -DUTF8PROC_ENABLE_TESTING=OFF >/dev/null
cmake --build "$work/b-utf8proc" -j"$jobs" >/dev/null
cp "$(srcdir utf8proc)"/utf8proc.h "$stage/include/"
cp "$work"/b-utf8proc/libutf8proc.a "$stage/lib/"

# bzip2 has no CMake build: its library is its seven sources.
echo "windows-deps: libbz2" >&2
bz_objs=()
for f in blocksort huffman crctable randtable compress decompress bzlib; do
  $triple-gcc-posix -O2 -DNDEBUG -c "$(srcdir bzip2)/$f.c" -o "$work/bz-$f.o"
  bz_objs+=("$work/bz-$f.o")
done
$triple-ar rcs "$stage/lib/libbz2.a" "${bz_objs[@]}"
cp "$(srcdir bzip2)"/bzlib.h "$stage/include/"

# libarchive: its CMake build compiles every format; gorvik reads zip, 7z, rar
# and tar (gzip, xz; bzip2 inside 7z) and its tests write zip, tar, 7z and raw
# gzip, so only those objects and what they call are compiled and archived.
# archive_write_set_format picks a writer by code and so names every writer.
archive_objs=(
  # common: entries, strings, options, checks, crypto and the PPMd/BLAKE2 codecs
  archive_acl archive_check_magic archive_cryptor archive_digest archive_entry archive_entry_copy_bhfi
  archive_entry_copy_stat archive_entry_link_resolver archive_entry_sparse archive_entry_stat
  archive_entry_strmode archive_entry_xattr archive_hmac archive_options archive_ppmd7 archive_ppmd8
  archive_random archive_rb archive_string archive_string_sprintf archive_util archive_version_details
  archive_virtual archive_windows archive_blake2s_ref archive_blake2sp_ref archive_cmdline filter_fork_windows
  # reading
  archive_read archive_read_add_passphrase archive_read_data_into_fd archive_read_open_fd
  archive_read_open_file archive_read_open_filename archive_read_open_memory archive_read_set_options
  archive_read_support_filter_none archive_read_support_filter_gzip archive_read_support_filter_xz
  archive_read_support_filter_bzip2 archive_read_support_filter_program archive_read_support_format_7zip
  archive_read_support_format_rar archive_read_support_format_rar5 archive_read_support_format_raw
  archive_read_support_format_tar archive_read_support_format_zip archive_read_support_format_empty
  # writing (the tests' archive builder)
  archive_write archive_write_add_filter_none archive_write_add_filter_gzip archive_write_add_filter_xz
  archive_write_add_filter_bzip2 archive_write_add_filter_program archive_write_open_fd archive_write_open_file
  archive_write_open_filename archive_write_open_memory archive_write_set_options archive_write_set_passphrase
  archive_write_set_format archive_write_set_format_zip archive_write_set_format_pax
  archive_write_set_format_ustar archive_write_set_format_raw archive_write_set_format_7zip
  archive_write_set_format_cpio archive_write_set_format_cpio_binary archive_write_set_format_cpio_newc
  archive_write_set_format_cpio_odc archive_write_set_format_gnutar archive_write_set_format_iso9660
  archive_write_set_format_mtree archive_write_set_format_shar archive_write_set_format_warc
  archive_write_set_format_xar
)
echo "windows-deps: libarchive" >&2
off=()
for f in OPENSSL MBEDTLS NETTLE CNG LIBB2 LZ4 LZO ZSTD LIBXML2 EXPAT PCREPOSIX LIBGCC ACL XATTR ICONV \
  TAR CPIO CAT TEST WERROR; do off+=("-DENABLE_$f=OFF"); done
cmake -S "$(srcdir libarchive)" -B "$work/b-archive" "${common[@]}" "${off[@]}" \
  -DENABLE_ZLIB=ON -DENABLE_LZMA=ON -DENABLE_BZip2=ON -DPOSIX_REGEX_LIB=NONE -DWINDOWS_VERSION=WIN7 \
  -DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include" \
  -DLIBLZMA_LIBRARY="$stage/lib/liblzma.a" -DLIBLZMA_INCLUDE_DIR="$stage/include" \
  -DBZIP2_LIBRARY_RELEASE="$stage/lib/libbz2.a" -DBZIP2_INCLUDE_DIR="$stage/include" \
  -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT= --no-warn-unused-cli >/dev/null
objs=()
for o in "${archive_objs[@]}"; do objs+=("libarchive/CMakeFiles/archive_static.dir/$o.c.obj"); done
cmake --build "$work/b-archive" -j"$jobs" --target "${objs[@]}" >/dev/null
(cd "$work/b-archive" && $triple-ar rcs "$stage/lib/libarchive.a" "${objs[@]}")
cp "$(srcdir libarchive)"/libarchive/archive.h "$(srcdir libarchive)"/libarchive/archive_entry.h "$stage/include/"

mkdir -p "$stage/include/httplib"
cp "$(srcdir cpp-httplib)"/httplib.h "$stage/include/httplib/"

echo "xz=$XZ_VERSION libarchive=$LIBARCHIVE_VERSION utf8proc=$UTF8PROC_VERSION httplib=$HTTPLIB_VERSION" \
  "bzip2=$BZIP2_VERSION gcc=$compiler" >"$stage/VERSIONS"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
echo "$prefix"
