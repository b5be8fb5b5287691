#!/bin/bash
# Installs Yendar's receiver on this login and binds one restricted key line to it.
# Every value arrives in a quoted here-document and is checked again here.
# Prints exactly one of:
#   YENDAR_INSTALL_OK <protocol> <absolute base> <mode> <key lines>
#   YENDAR_INSTALL_FAIL <reason>
exec 2>&1
umask 077
set -uf
export LC_ALL=C

fail() {
    printf 'YENDAR_INSTALL_FAIL %s\n' "$*"
    exit 1
}

IFS= read -r BASE_RAW <<'YENDAR_VALUE_EOF'
__YENDAR_BASE__
YENDAR_VALUE_EOF
IFS= read -r PUBKEY <<'YENDAR_VALUE_EOF'
__YENDAR_PUBKEY__
YENDAR_VALUE_EOF
IFS= read -r COMMENT <<'YENDAR_VALUE_EOF'
__YENDAR_COMMENT__
YENDAR_VALUE_EOF

# include folder-checks.sh

case $BASE_RAW in
\~/*) simple_path "${BASE_RAW#\~/}" || fail "远程目录只能是 ~/xxx 这种简单路径" ;;
/*) simple_path "${BASE_RAW#/}" || fail "远程目录只能是 ~/xxx 这种简单路径" ;;
*) fail "远程目录只能是 ~/xxx 这种简单路径" ;;
esac
[[ $COMMENT =~ ^yendar@[A-Za-z0-9._-]+$ ]] || fail "钥匙注释不对"
[[ $PUBKEY =~ ^ssh-ed25519\ ([A-Za-z0-9+/=]+)\ (yendar@[A-Za-z0-9._-]+)$ ]] || fail "公钥格式不对"
BLOB=${BASH_REMATCH[1]}
[ "${BASH_REMATCH[2]}" = "$COMMENT" ] || fail "钥匙注释不对"

case ${HOME:-} in
/*) ;;
*) fail "HOME 没有设置" ;;
esac
HOME_DIR=${HOME%/}
case $BASE_RAW in
\~/*) BASE="$HOME_DIR/${BASE_RAW#\~/}" ;;
*) BASE=$BASE_RAW ;;
esac
# The key line names the base inside command="..."; only plain characters may appear there.
simple_path "${BASE#/}" || fail "远程目录展开后含有不支持的字符：$BASE"
[ "$BASE" != "$HOME_DIR" ] || fail "远程目录不能是家目录"

MARKER="$BASE/.yendar-installed"
RECEIVER="$BASE/yendar-receiver"

created=0
if [ -L "$BASE" ]; then
    fail "远程目录是符号链接：$BASE"
elif [ -e "$BASE" ]; then
    [ -d "$BASE" ] || fail "远程目录不是文件夹：$BASE"
else
    mkdir -p -- "$BASE" || fail "建不了远程目录：$BASE"
    created=1
fi
# Checked once the folder is there: another account may have made it just before us.
if ! secure_dirs "$HOME_DIR" "$BASE"; then
    [ "$created" = 1 ] && rmdir -- "$BASE" 2>/dev/null
    fail "远程目录别的账号能改动：$unsafe_dir"
fi
# The marker records that this script created the folder; only then may a purge remove it.
if [ "$created" = 1 ]; then
    : >"$MARKER" || fail "写不了标记文件：$MARKER"
fi
if [ -L "$BASE/shots" ]; then
    fail "shots 是符号链接：$BASE/shots"
fi
mkdir -p -- "$BASE/shots" || fail "建不了截图目录：$BASE/shots"
secure_dirs "$HOME_DIR" "$BASE" "$BASE/shots" || fail "远程目录别的账号能改动：$unsafe_dir"

tmp=$(mktemp "$BASE/.yendar-receiver.XXXXXX") || fail "写不了接收器：$RECEIVER"
cat >"$tmp" <<'YENDAR_RECEIVER_EOF'
__YENDAR_RECEIVER__
YENDAR_RECEIVER_EOF
if ! chmod 700 -- "$tmp" || ! mv -f -- "$tmp" "$RECEIVER"; then
    rm -f -- "$tmp"
    fail "写不了接收器：$RECEIVER"
fi

# The receiver answers ping with "ok <protocol> <dir> <used> <free>".
reply=$(SSH_ORIGINAL_COMMAND=ping "$RECEIVER" "$BASE" </dev/null 2>&1 | head -n 1)
read -r word protocol _ <<<"$reply"
if [ "${word:-}" != ok ] || ! [[ ${protocol:-} =~ ^[0-9]+$ ]]; then
    fail "接收器自检失败：${reply:0:120}"
fi

# authorized_keys: every other line kept byte for byte, our line (found by its key blob,
# never by the comment) present exactly once, the file replaced atomically.
SSH_DIR="$HOME_DIR/.ssh"
AUTH="$SSH_DIR/authorized_keys"
if [ ! -d "$SSH_DIR" ]; then
    mkdir -p -- "$SSH_DIR" || fail "建不了 $SSH_DIR"
fi
chmod 700 -- "$SSH_DIR" || fail "改不了 $SSH_DIR 的权限"
if [ -L "$AUTH" ]; then
    # Replacing a link would cut it loose from wherever the user keeps the real file.
    target=$(readlink -f -- "$AUTH") || fail "authorized_keys 链接指向的文件找不到"
else
    target=$AUTH
fi
if [ -e "$target" ] && [ ! -f "$target" ]; then
    fail "authorized_keys 不是普通文件"
fi

LINE="restrict,command=\"$RECEIVER $BASE\" $PUBKEY"
# shellcheck disable=SC2016 # an awk program, expanded by awk
has_blob='{ for (i = 1; i <= NF; i++) { f = $i; sub(/\r$/, "", f); if (f == blob) { found = 1; break } } }'
previous=0
if [ -f "$target" ]; then
    previous=$(awk -v blob="$BLOB" "{ found = 0 } $has_blob found { n++ } END { print n + 0 }" "$target") ||
        fail "读不了 authorized_keys"
fi

ktmp=$(mktemp "$(dirname -- "$target")/.authorized_keys.XXXXXX") || fail "写不了 authorized_keys"
if [ -f "$target" ]; then
    # print adds the final line feed that a last line may lack.
    if ! awk -v blob="$BLOB" "{ found = 0 } $has_blob !found { print }" "$target" >"$ktmp"; then
        rm -f -- "$ktmp"
        fail "读不了 authorized_keys"
    fi
fi
if ! printf '%s\n' "$LINE" >>"$ktmp"; then
    rm -f -- "$ktmp"
    fail "写不了 authorized_keys"
fi
if ! chmod 600 -- "$ktmp" || ! mv -f -- "$ktmp" "$target"; then
    rm -f -- "$ktmp"
    fail "写不了 authorized_keys"
fi

if [ "$previous" -gt 0 ]; then
    mode=updated
else
    mode=fresh
fi
count=$(awk -v blob="$BLOB" "{ found = 0 } $has_blob found { n++ } END { print n + 0 }" "$target")
printf 'YENDAR_INSTALL_OK %s %s %s %s\n' "$protocol" "$BASE" "$mode" "$count"
exit 0
