#!/usr/bin/env bash
# Writes the Debian copyright file: Quiltern and the MuPDF.js it embeds, both
# under the AGPL, whose full text Debian's common licenses don't carry.
# usage: copyright.sh LICENSE-TEXT OUTPUT
set -euo pipefail
license=$1
out=$2
{
  cat <<'HEAD'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quiltern
Source: https://quiltern.dev/

Files: *
Copyright: 2026 The Quiltern developers
License: AGPL-3.0-or-later

Files: usr/bin/quiltern
Copyright: 2026 The Quiltern developers
 2004-2026 Artifex Software, Inc. (MuPDF and MuPDF.js, embedded)
License: AGPL-3.0-or-later

License: AGPL-3.0-or-later
HEAD
  sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /' "$license"
} >"$out"
