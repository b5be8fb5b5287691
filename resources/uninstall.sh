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

simple_path() {
    [[ $1 =~ ^[A-Za-z0-9._-]+(/[A-Za-z0-9._-]+)*$ ]] || return 1
    case /$1/ in */./* | */../*) return 1 ;; esac
    return 0
}

# Appends to chain the folders above the folder $1 up to the folder $2 (included) or to /.
add_parents() {
    local path=$1
    while [[ $path == /?* && $path != "$2" ]]; do
        path=${path%/*}
        chain+=("${path:-/}")
    done
}

# Checks the folders in chain: the first $1 must be real folders of ours that no one else can
# write to; each other must be ours or root's and either writable by no one else or sticky
# (no one else can then rename or remove what is ours in it), or a link of ours or root's,
# which sets linked. On failure unsafe_dir names the folder.
check_chain() {
    local strict=$1 i out uid mode type
    local -a lines
    unsafe_dir=${chain[0]}
    out=$(stat -c '%u %f' -- "${chain[@]}" 2>/dev/null) || return 1
    mapfile -t lines <<<"$out"
    ((${#lines[@]} == ${#chain[@]})) || return 1
    for i in "${!lines[@]}"; do
        unsafe_dir=${chain[i]}
        [[ ${lines[i]} =~ ^[0-9]+\ [0-9a-f]+$ ]] || return 1
        uid=${lines[i]%% *}
        mode=$((16#${lines[i]#* }))
        type=$((mode & 8#170000))
        if ((i < strict)); then
            ((type == 8#040000 && uid == EUID && (mode & 8#022) == 0)) || return 1
        elif ((uid != EUID && uid != 0)); then
            return 1
        elif ((type == 8#120000)); then
            linked=1
        else
            ((type == 8#040000 && ((mode & 8#022) == 0 || (mode & 8#1000) != 0))) || return 1
        fi
    done
}

# sshd runs the receiver out of the base as this user, so whoever could change or swap the
# base, the shots folder or a folder above them could run their own program as the user. Base
# and shots must be ours and writable by no one else; each folder above the base, up to the
# home folder (sshd trusts what lies above it for authorized_keys too) or to /, must be ours
# or root's and writable by no one else unless it is sticky like /tmp; a link on the way must
# be ours or root's, and the real folders behind it are held to the same rule.
#   secure_dirs <home folder or ""> <base> <folders inside the base>...
secure_dirs() {
    local home=$1 base=$2 physical physical_home=
    local -a chain=("${@:2}")
    linked=0
    add_parents "$base" "$home"
    check_chain $(($# - 1)) || return 1
    ((linked)) || return 0
    unsafe_dir=$base
    physical=$(cd -P -- "$base" && pwd -P) || return 1
    [[ -n $home ]] && physical_home=$(cd -P -- "$home" 2>/dev/null && pwd -P)
    chain=()
    add_parents "$physical" "$physical_home"
    check_chain 0
}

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
