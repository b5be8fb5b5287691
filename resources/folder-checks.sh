# Folder checks: one text for install.sh and uninstall.sh.

# Simple paths only: components of [A-Za-z0-9._-], no "." or "..", no empty component.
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
