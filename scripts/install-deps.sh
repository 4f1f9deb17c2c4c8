#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo use. Safe to run again.
set -eu
pkgs="cmake g++ clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev ffmpeg tcl socat netcat-openbsd iproute2 util-linux file \
  g++-powerpc-linux-gnu qemu-user g++-mingw-w64-x86-64 time \
  wine wine64 xvfb imagemagick fonts-dejavu-core libfltk1.3-dev xdotool \
  dpkg-dev lintian desktop-file-utils zip unzip man-db"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  echo "Installing:$missing"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
