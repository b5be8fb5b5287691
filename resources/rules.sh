#!/bin/bash
# Writes or removes Yendar's rule block in the AI tools' global rule files on this login.
# The block sits between two marker lines; everything else in a file is kept byte for byte
# (a missing final line feed is added when the file is rewritten). Prints on success:
#   YENDAR_RULES_OK <action> <tool>=<0|1> ...   (1: the block is in that tool's file now)
# and on failure a line starting with YENDAR_INSTALL_FAIL or YENDAR_UNINSTALL_FAIL.
exec 2>&1
umask 077
set -uf
export LC_ALL=C

IFS= read -r ACTION <<'YENDAR_VALUE_EOF'
__YENDAR_ACTION__
YENDAR_VALUE_EOF
IFS= read -r TOOLS <<'YENDAR_VALUE_EOF'
__YENDAR_TOOLS__
YENDAR_VALUE_EOF
IFS= read -r SHOTS_DIR <<'YENDAR_VALUE_EOF'
__YENDAR_SHOTS_DIR__
YENDAR_VALUE_EOF

fail() {
    if [ "$ACTION" = uninstall ]; then
        printf 'YENDAR_UNINSTALL_FAIL %s\n' "$*"
    else
        printf 'YENDAR_INSTALL_FAIL %s\n' "$*"
    fi
    exit 1
}

case $ACTION in install | uninstall) ;; *) fail "action 不对" ;; esac
[[ $SHOTS_DIR =~ ^(/[A-Za-z0-9._-]+)+$ ]] || fail "截图目录不对"
case $SHOTS_DIR/ in */./* | */../*) fail "截图目录不对" ;; esac
case ${HOME:-} in
/*) ;;
*) fail "HOME 没有设置" ;;
esac
HOME_DIR=${HOME%/}

# The same bytes as the program's preview of the block (RuleBlock).
BEGIN_LINE='<!-- >>> Yendar 截图规则（自动生成，别手改；移除 Yendar 时会整段删掉） >>> -->'
END_LINE='<!-- <<< Yendar 截图规则 <<< -->'

rule_file() {
    case $1 in
    claude) printf '%s\n' "$HOME_DIR/.claude/CLAUDE.md" ;;
    codex) printf '%s\n' "$HOME_DIR/.codex/AGENTS.md" ;;
    gemini) printf '%s\n' "$HOME_DIR/.gemini/GEMINI.md" ;;
    *) return 1 ;;
    esac
}

block=$(mktemp "${TMPDIR:-/tmp}/yendar-rules.XXXXXX") || fail "建不了临时文件"
trap 'rm -f -- "$block"' EXIT
if [ "$ACTION" = install ]; then
    {
        printf '%s\n' "$BEGIN_LINE"
        printf '%s%s%s\n' '**📎 截图标记**：用户消息里出现 `截图N: ' "$SHOTS_DIR" \
            '/xxxx.png`（或 Linux 本地路径）= 用户在 Linux 上截的图经 Yendar 传过来的，**必须先 Read 看图再回答**；多张按 N 对应用户文字里的指代；文件 24 小时后自动清理，别把这些路径写进文档或代码。'
        printf '%s\n' "$END_LINE"
    } >"$block" || fail "建不了临时文件"
fi

# Prints the file with every block taken out and, for install, the new block in place of
# the first one (or at the end). An opening marker without a closing one is kept as text.
rewrite() {
    BEGIN_LINE=$BEGIN_LINE END_LINE=$END_LINE BLOCK_FILE=$1 awk '
        function emit(   l) {
            if (ENVIRON["BLOCK_FILE"] != "") {
                while ((getline l < ENVIRON["BLOCK_FILE"]) > 0) print l
                close(ENVIRON["BLOCK_FILE"])
            }
            done = 1
        }
        { line = $0; sub(/\r$/, "", line) }
        inblock {
            # A second opening marker: the first one was never closed, so it is plain text.
            if (line == ENVIRON["BEGIN_LINE"]) { printf "%s", held; held = $0 "\n"; next }
            held = held $0 "\n"
            if (line == ENVIRON["END_LINE"]) { inblock = 0; held = ""; if (!done) emit() }
            next
        }
        line == ENVIRON["BEGIN_LINE"] { inblock = 1; held = $0 "\n"; next }
        { print }
        END { if (inblock) printf "%s", held; if (!done) emit() }
    ' "$2"
}

results=""
for tool in $TOOLS; do
    file=$(rule_file "$tool") || fail "不认识的工具：$tool"
    if [ -L "$file" ]; then
        # Keep a link into the user's dotfiles a link: write the file it points to.
        target=$(readlink -f -- "$file") || fail "规则文件链接指向的文件找不到：$file"
    else
        target=$file
    fi
    if [ -e "$target" ] && [ ! -f "$target" ]; then
        fail "规则文件不是普通文件：$file"
    fi

    if [ "$ACTION" = uninstall ] && [ ! -e "$target" ]; then
        results="$results $tool=0"
        continue
    fi
    dir=$(dirname -- "$target")
    mkdir -p -- "$dir" || fail "建不了目录：$dir"
    [ -e "$target" ] || : >>"$target" || fail "写不了规则文件：$file"

    tmp=$(mktemp "$dir/.yendar-rules.XXXXXX") || fail "写不了规则文件：$file"
    if [ "$ACTION" = install ]; then
        rewrite "$block" "$target" >"$tmp" || { rm -f -- "$tmp"; fail "读不了规则文件：$file"; }
    else
        rewrite "" "$target" >"$tmp" || { rm -f -- "$tmp"; fail "读不了规则文件：$file"; }
    fi
    if cmp -s -- "$tmp" "$target"; then
        rm -f -- "$tmp"
    else
        chmod --reference="$target" -- "$tmp" 2>/dev/null || true
        mv -f -- "$tmp" "$target" || { rm -f -- "$tmp"; fail "写不了规则文件：$file"; }
    fi
    if [ "$ACTION" = install ]; then
        results="$results $tool=1"
    else
        results="$results $tool=0"
    fi
done

printf 'YENDAR_RULES_OK %s%s\n' "$ACTION" "$results"
exit 0
