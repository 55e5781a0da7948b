#!/usr/bin/env bash
# Installs what building, running and testing need and is not there yet:
# Debian packages (only when missing) and the npm packages of package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake make pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libbrotli-dev nlohmann-json3-dev
  googletest libgtest-dev
  webkit2gtk-driver xvfb xauth xdotool imagemagick poppler-utils
  dbus dbus-x11 gnome-keyring libglib2.0-bin python3-gi gir1.2-gtk-3.0
  fonts-dejavu-core qpdf mupdf-tools clang-format
  librsvg2-bin dpkg-dev desktop-file-utils appstream lintian man-db
  libcpp-httplib-dev libgmime-3.0-dev libcurl4-openssl-dev libsqlite3-dev libpq-dev libssl-dev
  postgresql python3-aiosmtpd openssl
  stress-ng libjpeg-turbo-progs
  at-spi2-core gir1.2-atspi-2.0
)
# Handwriting faces for typed signatures (the Windows ones are not on Linux).
packages+=(fonts-dancingscript fonts-kaushanscript fonts-kristi)
# The bench's window for the peer viewer (bench/peer-shell.py): WebKitGTK 4.1 from Python.
packages+=(gir1.2-webkit2-4.1)
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ] \
   || [ ! -f node_modules/mupdf/dist/mupdf.js ]; then
  npm ci --no-audit --no-fund
fi
# The engine imports MuPDF.js by the same relative path in Node and in the web view.
ln -sfn ../node_modules/mupdf/dist ui/mupdf
