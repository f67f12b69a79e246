#!/usr/bin/env bash
# Installs every Debian package that building, testing and running need.
# Safe to run repeatedly: does nothing when all packages are present.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  nlohmann-json3-dev libfmt-dev libicu-dev libssl-dev
  libzip-dev zlib1g-dev libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
  python3 python3-mpmath python3-openpyxl python3-xlsxwriter python3-odf libxml2-utils unzip
  # openpyxl reads the pictures of a workbook only through PIL.
  python3-pil
  # Oracles of the legacy workbook and encrypted package imports.
  python3-xlwt python3-xlrd python3-olefile python3-msoffcrypto-tool
  # Oracles of the statistical analysis tools.
  python3-numpy python3-scipy python3-statsmodels
  # Oracles of the PDF writer.
  qpdf poppler-utils
  libimgui-dev libglfw3-dev libgl-dev libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev libtiff-dev
  fonts-dejavu-core xvfb xauth wamerican
  # Real keyboard and pointer input through the X server for the window tests.
  xdotool libx11-dev
  # The characters of X keysyms in every script, for keys bound for a moment.
  libxkbcommon-dev
  # The file picker the program shows for Open and Save As (without it the window asks
  # for a typed path).
  zenity
  # Interface and cell faces with the fallbacks for Chinese, Japanese, Korean and Thai
  # (DejaVu Sans covers Hebrew and the symbols), Arabic and the Indic scripts (Noto), and
  # emoji in outline (Symbola).
  fonts-liberation fonts-crosextra-carlito fonts-noto-cjk fonts-tlwg-garuda-ttf fonts-noto-core fonts-symbola
  # Shaping of Arabic and the Indic scripts on paper.
  libharfbuzz-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}"
