#!/usr/bin/env bash
# Signs Windows programs, DLLs and packages in place (Authenticode, SHA-256,
# osslsigncode) when a certificate is given, and does nothing otherwise:
#   TAVRIX_SIGN_PKCS12         the code-signing certificate with its key (.pfx/.p12)
#   TAVRIX_SIGN_PASSWORD_FILE  a file holding its password (none: no password)
#   TAVRIX_SIGN_TIMESTAMP_URL  a time-stamping server (none: no time stamp; the
#                              signature then holds only while the certificate does)
# Run by make-setup.sh and make-msi.sh on every file they package and on
# what they make.
#
#   sign.sh FILE...
set -euo pipefail
[ -n "${TAVRIX_SIGN_PKCS12:-}" ] || exit 0
command -v osslsigncode >/dev/null || {
    echo "sign.sh: osslsigncode is missing; run scripts/setup.sh windows" >&2
    exit 1
}
options=(-pkcs12 "$TAVRIX_SIGN_PKCS12" -n tavrix -h sha256)
[ -z "${TAVRIX_SIGN_PASSWORD_FILE:-}" ] || options+=(-readpass "$TAVRIX_SIGN_PASSWORD_FILE")
[ -z "${TAVRIX_SIGN_TIMESTAMP_URL:-}" ] || options+=(-ts "$TAVRIX_SIGN_TIMESTAMP_URL")
for file in "$@"; do
    osslsigncode sign "${options[@]}" -in "$file" -out "$file.signed" >/dev/null || {
        rm -f "$file.signed"
        echo "sign.sh: cannot sign $file" >&2
        exit 1
    }
    mv "$file.signed" "$file"
done
