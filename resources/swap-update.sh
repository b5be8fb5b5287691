#!/bin/bash
# Swaps an install folder of Yendar for a staged, newer build:
#   DST/resources/swap-update.sh SRC DST
# The update hand-off runs the install folder's own copy of this helper, first with the user's
# rights and, when those do not suffice, through pkexec, so that what runs as root is only ever
# as open to change as the installed program itself. SRC (the staged build in the user's data
# folder) is copied into a folder beside DST that only this helper's account can enter; the
# copy must equal its signed manifest, be signed with the key of the installed build's
# bundle.json and carry a higher build; only then is DST swapped for it.
# Exit status: 0 swapped; 1 not swapped (no rights, a copy or a move failed: DST is as it was
# or put back); 2 refused (the staged build did not pass its check).
set -u
umask 022

SRC=${1:-}
DST=${2:-}

# Only the install folder this helper belongs to, and only by a folder named Yendar.
[[ $0 == "$DST/resources/swap-update.sh" ]] || exit 1
[[ ${DST##*/} == Yendar && ${SRC##*/} == Yendar ]] || exit 1
[[ -d $SRC && ! -L $SRC && -f $SRC/yendar ]] || exit 1

STAGE=$DST.updating
OLD=$DST.old
NEW=$STAGE/Yendar

# A value of bundle.json: "name": "value" with the value matching the pattern.
bundle_value() {
    local json pattern="\"$2\"[[:space:]]*:[[:space:]]*\"($3)\""
    json=$(<"$1") || return 1
    [[ $json =~ $pattern ]] || return 1
    printf '%s' "${BASH_REMATCH[1]}"
}

# The copy's check; 0 when it may replace DST.
verified() {
    local key installed staged listed
    key=$(bundle_value "$DST/bundle.json" updateKey '[A-Za-z0-9+/]{43}=') || return 1
    installed=$(bundle_value "$DST/bundle.json" build '[0-9]{1,18}') || return 1
    listed=$STAGE/listed
    "$DST/resources/bundle-manifest.sh" "$NEW" >"$listed" || return 1
    cmp -s -- "$listed" "$NEW/bundle.manifest" || return 1
    # Ed25519 public key: the DER prefix, then the raw 32 bytes.
    { printf '\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00' && base64 -d <<<"$key"; } >"$STAGE/key.der" || return 1
    openssl pkeyutl -verify -pubin -keyform DER -inkey "$STAGE/key.der" -rawin \
        -in "$NEW/bundle.manifest" -sigfile "$NEW/bundle.manifest.sig" >/dev/null 2>&1 || return 1
    # Only signed bytes are read from here on.
    bundle_value "$NEW/bundle.json" identifier 'com\.yendar\.app' >/dev/null || return 1
    staged=$(bundle_value "$NEW/bundle.json" build '[0-9]{1,18}') || return 1
    ((10#$staged > 10#$installed))
}

rm -rf -- "$STAGE" "$OLD" || exit 1
mkdir -m 700 -- "$STAGE" || exit 1
# SRC may have been changed since it was looked at: the copy is what counts from here on.
if ! cp -R -P --preserve=mode,timestamps -- "$SRC" "$NEW" || [[ ! -d $NEW || -L $NEW ]]; then
    rm -rf -- "$STAGE"
    exit 1
fi
if ! verified; then
    echo "新版本没通过校验：$SRC"
    rm -rf -- "$STAGE"
    exit 2
fi
rm -f -- "$STAGE/listed" "$STAGE/key.der"

if [[ -e $DST || -L $DST ]]; then
    if ! mv -T -- "$DST" "$OLD"; then
        rm -rf -- "$STAGE"
        exit 1
    fi
fi
if ! mv -T -- "$NEW" "$DST"; then
    if [[ -e $OLD || -L $OLD ]]; then
        mv -T -- "$OLD" "$DST"
    fi
    rm -rf -- "$STAGE"
    exit 1
fi
rmdir -- "$STAGE"
rm -rf -- "$OLD"
exit 0
