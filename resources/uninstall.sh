#!/bin/bash
# Revokes Yendar's key on this login and, with purge, removes the folder that install.sh made.
# Our key lines are found by their key blob, never by the comment. Prints exactly one of:
#   YENDAR_UNINSTALL_OK <removed key lines> <1 when the folder was removed, else 0>
#   YENDAR_UNINSTALL_FAIL <reason>
exec 2>&1
umask 077
set -uf
export LC_ALL=C

fail() {
    printf 'YENDAR_UNINSTALL_FAIL %s\n' "$*"
    exit 1
}

IFS= read -r BASE_RAW <<'YENDAR_VALUE_EOF'
__YENDAR_BASE__
YENDAR_VALUE_EOF
IFS= read -r PUBKEY <<'YENDAR_VALUE_EOF'
__YENDAR_PUBKEY__
YENDAR_VALUE_EOF
IFS= read -r PURGE <<'YENDAR_VALUE_EOF'
__YENDAR_PURGE__
YENDAR_VALUE_EOF

# include folder-checks.sh

case $BASE_RAW in
\~/*) simple_path "${BASE_RAW#\~/}" || fail "远程目录不对" ;;
/*) simple_path "${BASE_RAW#/}" || fail "远程目录不对" ;;
*) fail "远程目录不对" ;;
esac
[[ $PUBKEY =~ ^ssh-ed25519\ ([A-Za-z0-9+/=]+)\ yendar@[A-Za-z0-9._-]+$ ]] || fail "公钥格式不对"
BLOB=${BASH_REMATCH[1]}
case $PURGE in 0 | 1) ;; *) fail "purge 参数不对" ;; esac

case ${HOME:-} in
/*) ;;
*) fail "HOME 没有设置" ;;
esac
HOME_DIR=${HOME%/}
case $BASE_RAW in
\~/*) BASE="$HOME_DIR/${BASE_RAW#\~/}" ;;
*) BASE=$BASE_RAW ;;
esac

# 1. The key lines: every other line kept byte for byte, the file replaced atomically.
AUTH="$HOME_DIR/.ssh/authorized_keys"
if [ -L "$AUTH" ]; then
    target=$(readlink -f -- "$AUTH") || fail "authorized_keys 链接指向的文件找不到"
else
    target=$AUTH
fi
# shellcheck disable=SC2016 # an awk program, expanded by awk
has_blob='{ for (i = 1; i <= NF; i++) { f = $i; sub(/\r$/, "", f); if (f == blob) { found = 1; break } } }'
removed=0
if [ -f "$target" ]; then
    removed=$(awk -v blob="$BLOB" "{ found = 0 } $has_blob found { n++ } END { print n + 0 }" "$target") ||
        fail "读不了 authorized_keys"
fi
if [ "$removed" -gt 0 ]; then
    ktmp=$(mktemp "$(dirname -- "$target")/.authorized_keys.XXXXXX") || fail "写不了 authorized_keys"
    if ! awk -v blob="$BLOB" "{ found = 0 } $has_blob !found { print }" "$target" >"$ktmp" ||
        ! chmod 600 -- "$ktmp" || ! mv -f -- "$ktmp" "$target"; then
        rm -f -- "$ktmp"
        fail "写不了 authorized_keys"
    fi
fi

# 2. The folder: only one that install.sh created (it holds the marker), never a link,
#    never the home folder or "/", never one that another account can change.
purged=0
if [ "$PURGE" = 1 ]; then
    resolved=$(cd -P -- "$BASE" 2>/dev/null && pwd) || resolved=$BASE
    home_resolved=$(cd -P -- "$HOME_DIR" 2>/dev/null && pwd) || home_resolved=$HOME_DIR
    case $resolved in
    / | "$home_resolved" | "$HOME_DIR") fail "不能删除家目录或根目录：$BASE" ;;
    esac
    case $home_resolved/ in
    "$resolved"/*) fail "不能删除包含家目录的目录：$BASE" ;;
    esac
    if [ -L "$BASE" ]; then
        echo "远程目录是符号链接，没有删除：$BASE"
    elif [ -d "$BASE" ] && [ -f "$BASE/.yendar-installed" ]; then
        if secure_dirs "$HOME_DIR" "$BASE"; then
            rm -rf -- "$BASE" || fail "删不掉远程目录：$BASE"
            purged=1
        else
            echo "远程目录别的账号能改动，没有删除：$unsafe_dir"
        fi
    elif [ -d "$BASE" ]; then
        echo "远程目录不是 Yendar 建的，没有删除：$BASE"
    fi
fi

printf 'YENDAR_UNINSTALL_OK %s %s\n' "$removed" "$purged"
exit 0
