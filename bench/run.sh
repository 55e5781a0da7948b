#!/usr/bin/env bash
# make bench: the engine's render, text and open against native MuPDF and Poppler,
# and the share service's /send (bench/share.mjs).
# Installs the Debian tools it needs when they are missing, makes the documents
# (once; bench/docs/ is kept between runs), runs the benchmark and prints the tables,
# which are also written to bench/out/results.md and results.json.
set -euo pipefail
cd "$(dirname "$0")/.."

# command -> Debian package that provides it
declare -A NEED=(
  [mutool]=mupdf-tools
  [pdftoppm]=poppler-utils
  [pdftotext]=poppler-utils
  [pdfinfo]=poppler-utils
  [cjpeg]=libjpeg-turbo-progs
  [qpdf]=qpdf
)
missing=()
for cmd in "${!NEED[@]}"; do
  command -v "$cmd" >/dev/null 2>&1 || missing+=("${NEED[$cmd]}")
done
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "bench: installing ${missing[*]}" >&2
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The fidelity part also edits PDFs of Debian's TeX Live documentation (pdfTeX,
# xdvipdfmx, LuaTeX); the packages that ship them, when they are missing.
docs=()
[[ -f /usr/share/doc/texlive-doc/bibtex/base/btxdoc.pdf ]] || docs+=(texlive-base)
[[ -f /usr/share/doc/texlive-doc/latex/realscripts/realscripts.pdf ]] || docs+=(texlive-xetex)
[[ -f /usr/share/doc/texlive-doc/latex/emoji/emoji-doc.pdf ]] || docs+=(texlive-luatex)
[[ -f /usr/share/doc/texlive-doc/latex/koma-script/examples/letter-example-01-en.pdf ]] || docs+=(texlive-latex-recommended)
if ((${#docs[@]})); then
  echo "bench: installing ${docs[*]} (their manuals are part of the fidelity corpus)" >&2
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${docs[@]}"
fi

if [[ ! -f ui/mupdf/mupdf.js ]]; then
  echo "bench: MuPDF.js is not installed (ui/mupdf/mupdf.js is missing); run 'make deps' first" >&2
  exit 1
fi

node bench/make-docs.mjs
node bench/bench.mjs
# The share part runs when no parts are chosen or when "share" is one of them.
if [[ -z "${BENCH_ONLY:-}" || ",${BENCH_ONLY}," == *",share,"* ]]; then
  node bench/share.mjs
fi
