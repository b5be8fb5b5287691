#!/bin/bash
# Yendar's update hand-off. The program starts it detached, in a session of its own, and quits:
#   install-update.sh PID SRC DST LOG
# PID is the program's process, SRC the staged and verified bundle, DST the install folder it
# replaces, LOG the file every line goes to. It waits for the program to exit, has the install
# folder's own helper swap DST for a checked copy of SRC (once more through the administrator
# program when the user's own rights do not suffice) and starts DST/yendar again.
PID=$1
SRC=$2
DST=$3
LOG=$4
WAIT_TRIES=__YENDAR_WAIT_TRIES__
OTHERS_TRIES=__YENDAR_OTHERS_TRIES__

umask 077
trap '' HUP
exec >>"$LOG" 2>&1 </dev/null

echo "[$(date '+%F %T')] 等 Yendar（$PID）退出"

exited=0
for ((i = 0; i < WAIT_TRIES; i++)); do
    if ! kill -0 "$PID" 2>/dev/null; then
        exited=1
        break
    fi
    sleep 0.2
done
if [ "$exited" != 1 ]; then
    echo "Yendar 10 分钟没退出，放弃这次更新"
    exit 1
fi

# Another process of the install folder: its executable or one of its arguments is
# DST/yendar, compared as plain text.
others_running() {
    local program=$DST/yendar entry pid arg
    while IFS= read -r -d '' entry; do
        [[ $entry == "$program" ]] && return 0
    done < <(find /proc -mindepth 2 -maxdepth 2 -name exe -printf '%l\0' 2>/dev/null)
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        [[ $pid == "$$" ]] && continue
        {
            while IFS= read -r -d '' arg; do
                [[ $arg == "$program" ]] && return 0
            done <"$entry/cmdline"
        } 2>/dev/null
    done
    return 1
}

for ((i = 0; i < OTHERS_TRIES; i++)); do
    others_running || break
    sleep 0.2
done

# The swap is the install folder's own helper, never a file of the user's data folder: run
# through pkexec, it is only ever what the installed program's owner put there.
HELPER=$DST/resources/swap-update.sh

# Whether root alone can change the helper: it, the manifest tool beside it, and every folder
# from the install folder up to / belong to root, are no links, and no one else may write
# them (a sticky folder such as /tmp excepted).
root_protected() {
    local path=$DST stat
    local -a paths=("$HELPER" "$DST/resources/bundle-manifest.sh" "$DST/resources")
    while [[ -n $path ]]; do
        paths+=("$path")
        path=${path%/*}
    done
    paths+=(/)
    for path in "${paths[@]}"; do
        [[ -L $path ]] && return 1
        stat=$(stat -c '%u %f' -- "$path" 2>/dev/null) || return 1
        [[ $stat =~ ^0\ ([0-9a-f]+)$ ]] || return 1
        local mode=$((16#${BASH_REMATCH[1]}))
        if (((mode & 8#170000) == 8#040000)); then
            (((mode & 8#022) == 0 || (mode & 8#1000) != 0)) || return 1
        else
            (((mode & 8#170000) == 8#100000 && (mode & 8#022) == 0)) || return 1
        fi
    done
}

/bin/bash -- "$HELPER" "$SRC" "$DST"
status=$?
if [ "$status" = 0 ]; then
    echo "已换成新版本"
elif [ "$status" = 2 ]; then
    echo "新版本没通过校验，保持旧版本"
else
    echo "没有权限直接换，请求管理员授权"
    if ! root_protected; then
        echo "安装目录不是只有 root 能改，不请求管理员授权"
        echo "没换成，保持旧版本"
    elif __YENDAR_ADMIN__ "$HELPER" "$SRC" "$DST"; then
        echo "已换成新版本（管理员授权）"
    else
        echo "没换成，保持旧版本"
    fi
fi

echo "[$(date '+%F %T')] 重新打开 $DST"
# The new instance was not started by the keep-alive unit, whatever started this one.
unset YENDAR_LAUNCHD_AGENT
exec setsid -f -- "$DST/yendar" </dev/null >/dev/null 2>&1
