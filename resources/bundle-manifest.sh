#!/bin/bash
# Prints the manifest of an update bundle, the list that the maker signs:
#   bundle-manifest.sh DIR/Yendar
# "yendar-manifest 1", then one line per entry below DIR (path TAB type TAB mode TAB value, the
# value a file's SHA-256, a link's target or "-" for a folder), sorted byte by byte. The
# manifest and its signature at the top are not listed. Fails, listing nothing, on what no
# bundle may hold: a setuid or setgid bit, a link to an absolute path, a name or link target
# with a control character, anything but files, folders and links. The release script signs
# what it prints; the swap helper compares it with what was signed.
set -euo pipefail
export LC_ALL=C

die() {
    echo "bundle-manifest: $*" >&2
    exit 1
}

[ $# -eq 1 ] || die "usage: bundle-manifest.sh DIR"
cd -- "$1" 2>/dev/null || die "not a folder: $1"

lines=$(
    find . -mindepth 1 -printf '%y %m %P\0' | while IFS= read -r -d '' record; do
        type=${record%% *}
        rest=${record#* }
        mode=${rest%% *}
        path=${rest#* }
        [[ $path == bundle.manifest || $path == bundle.manifest.sig ]] && continue
        case $path in *[[:cntrl:]]*) die "a name with a control character: $(printf %q "$path")" ;; esac
        mode=$(printf '%04o' "$((8#$mode))")
        (((8#$mode & 8#6000) == 0)) || die "setuid or setgid bit on $path"
        case $type in
        f)
            value=$(sha256sum <"$path")
            value=${value%% *}
            ;;
        d) value=- ;;
        l)
            value=$(readlink -- "$path")
            case $value in /*) die "a link to an absolute path: $path" ;; esac
            case $value in *[[:cntrl:]]*) die "a link target with a control character: $path" ;; esac
            ;;
        *) die "neither file, folder nor link: $path" ;;
        esac
        printf '%s\t%s\t%s\t%s\n' "$path" "$type" "$mode" "$value"
    done | sort
)
echo "yendar-manifest 1"
[ -z "$lines" ] || printf '%s\n' "$lines"
