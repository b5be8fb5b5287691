#!/bin/bash
# Yendar's update hand-off. The program starts it detached, in a session of its own, and quits:
#   install-update.sh PID SRC DST LOG
# PID is the program's process, SRC the staged and verified bundle, DST the install folder it
# replaces, LOG the file every line goes to. It waits for the program to exit, swaps DST for
# a copy of SRC (once more with administrator rights when the user's own do not suffice) and
# starts DST/yendar again.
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

# The swap steps go into a script of their own so that the very same steps can run again
# with administrator rights. The two paths are quoted by printf %q.
SWAP=${LOG%/*}/swap-update.sh
rm -f -- "$SWAP"
{
    echo '#!/bin/bash'
    printf 'SRC=%q\n' "$SRC"
    printf 'DST=%q\n' "$DST"
    cat <<'YENDAR_SWAP_EOF'
__YENDAR_SWAP_STEPS__
YENDAR_SWAP_EOF
} >"$SWAP"
chmod 700 -- "$SWAP"

if /bin/bash -- "$SWAP"; then
    echo "已换成新版本"
else
    echo "没有权限直接换，请求管理员授权"
    if __YENDAR_ADMIN__ /bin/bash -- "$SWAP"; then
        echo "已换成新版本（管理员授权）"
    else
        echo "没换成，保持旧版本"
    fi
fi
rm -f -- "$SWAP"

echo "[$(date '+%F %T')] 重新打开 $DST"
# The new instance was not started by the keep-alive unit, whatever started this one.
unset YENDAR_LAUNCHD_AGENT
exec setsid -f -- "$DST/yendar" </dev/null >/dev/null 2>&1
