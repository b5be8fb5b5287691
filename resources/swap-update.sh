#!/bin/bash
# The swap steps of an update. The hand-off script writes them below its own first line and
# two assignments, SRC (the staged bundle) and DST (the install folder), and runs them with
# the user's rights and, when that fails, once more through pkexec. Any failure exits 1 and
# leaves DST as it was or puts it back.
# shellcheck disable=SC2154  # SRC and DST are assigned above these lines

# Only ever a folder named Yendar replaces a folder named Yendar.
[[ ${DST##*/} == Yendar && ${SRC##*/} == Yendar ]] || exit 1
# The staged bundle must still be there before anything is deleted.
[[ -d $SRC && ! -L $SRC && -f $SRC/yendar ]] || exit 1

STAGE=$DST.updating
OLD=$DST.old

rm -rf -- "$STAGE" "$OLD" || exit 1
cp -a --no-preserve=ownership -- "$SRC" "$STAGE" || exit 1
if [[ -e $DST || -L $DST ]]; then
    mv -T -- "$DST" "$OLD" || exit 1
fi
if ! mv -T -- "$STAGE" "$DST"; then
    if [[ -e $OLD || -L $OLD ]]; then
        mv -T -- "$OLD" "$DST"
    fi
    exit 1
fi
rm -rf -- "$OLD"
exit 0
