/*
 * Holds the rules and texts behind the settings controls as functions on plain values. Typed text
 * is checked by SettingsRules and comes back either ready to store or as nothing, in which case a
 * refusal sentence explains why. The steppers share one path: value() reads the field, stepped()
 * works out the next number within the limits, setValue() writes it into a record and text() words
 * it. The pickers get their lists here, including entries for stored values that need special
 * handling.
 */
#include "UI/Settings/SettingsViewModel.h"

#include "Core/Blanks.h"
#include "Core/HotkeySpec.h"
#include "Storage/Server.h"
#include "Storage/SettingsRules.h"

#include <algorithm>

namespace SettingsViewModel {

QStringList lines(const QString& text)
{
    return SettingsRules::entries(text);
}

QString joined(const QStringList& entries)
{
    return entries.join(QLatin1Char('\n'));
}

// A problem reported by the rule means nothing is to be stored. The text is otherwise returned
// exactly as typed, with blanks at either end kept.
std::optional<QString> committedToken(const QString& buffer)
{
    if (SettingsRules::token(buffer))
        return std::nullopt;
    return buffer;
}

std::optional<QString> committedRemoteDir(const QString& buffer)
{
    // Trimmed before the check, and the trimmed text is also what is returned, so the stored value
    // is the very one that passed.
    const QString trimmed = Blanks::trim(buffer);
    if (SettingsRules::remoteDirectory(trimmed))
        return std::nullopt;
    return trimmed;
}

QString tokenRefusal(const QString& buffer)
{
    // Meant for a buffer that committedToken() turned down. A buffer without a problem would fall
    // back to the placeholder sentence too, so the caller has to check first.
    switch (SettingsRules::token(buffer).value_or(SettingsRules::Problem::missingPlaceholder)) {
    case SettingsRules::Problem::controlCharacter:
        return QStringLiteral("没保存：标记格式里不能有换行、Tab 这类控制字符（换行会在终端里当回车）");
    default:
        return QStringLiteral("没保存：标记格式要同时有 %d（编号）和 %s（路径）");
    }
}

QString remoteDirRefusal()
{
    return QStringLiteral("没保存：远程目录要以 ~/ 或 / 开头，每层只用字母、数字和 . _ -，不能是 ~ 或 / 本身");
}

// Widens each field to qint64, so byte sizes and small counts can go through the same stepper
// code.
qint64 value(const Settings& settings, Stepper stepper)
{
    switch (stepper) {
    case Stepper::shotBytes: return settings.maxShotBytes;
    case Stepper::dailyLimit: return settings.dailyLimit;
    case Stepper::keepHours: return settings.keepHours;
    case Stepper::dirBytes: return settings.maxDirBytes;
    }
    return 0;
}

void setValue(Settings& settings, Stepper stepper, qint64 value)
{
    switch (stepper) {
    case Stepper::shotBytes: settings.maxShotBytes = value; break;
    // Narrowed to int, so the value has to fit; stepped() returns values clamped to the limits of
    // the rule.
    case Stepper::dailyLimit: settings.dailyLimit = int(value); break;
    case Stepper::keepHours: settings.keepHours = int(value); break;
    case Stepper::dirBytes: settings.maxDirBytes = value; break;
    }
}

// The limits come from SettingsRules, here and in maximum(), so a changed rule moves the ends of
// the steppers with it.
qint64 minimum(Stepper stepper)
{
    switch (stepper) {
    case Stepper::shotBytes: return SettingsRules::shotBytes.minimum;
    case Stepper::dailyLimit: return SettingsRules::dailyLimit.minimum;
    case Stepper::keepHours: return SettingsRules::keepHours.minimum;
    case Stepper::dirBytes: return SettingsRules::dirBytes.minimum;
    }
    return 0;
}

qint64 maximum(Stepper stepper)
{
    switch (stepper) {
    case Stepper::shotBytes: return SettingsRules::shotBytes.maximum;
    case Stepper::dailyLimit: return SettingsRules::dailyLimit.maximum;
    case Stepper::keepHours: return SettingsRules::keepHours.maximum;
    case Stepper::dirBytes: return SettingsRules::dirBytes.maximum;
    }
    return 0;
}

namespace {

// The size steps are whole decimal megabytes, the unit text() shows, so a full step changes the
// displayed number by exactly 1 or 50.
qint64 step(Stepper stepper, qint64 current)
{
    switch (stepper) {
    case Stepper::shotBytes: return 1'000'000;
    case Stepper::dailyLimit: return 50;
    // Hours one by one below a day, whole days from a day on, in either direction: up 23 →
    // 24 → 48, down 48 → 24 → 1 (the step stops at the floor).
    case Stepper::keepHours: return current < 24 ? 1 : 24;
    case Stepper::dirBytes: return 50'000'000;
    }
    return 1;
}

} // namespace

// The direction is a factor, 1 for up and -1 for down. No value back means there is no step left
// that way, which is different from a step that is cut short at the limit.
std::optional<qint64> stepped(Stepper stepper, qint64 current, int direction)
{
    // A step never leaves the range, also from a value set outside it elsewhere (which may be
    // anything settings.json holds: nothing is added to a value already beyond the end).
    if (direction > 0 ? current >= maximum(stepper) : current <= minimum(stepper))
        return std::nullopt;
    // The step is added first and clamped after, so a partial last step lands on the limit. A
    // value more than one step outside the range comes back to the nearer end at once.
    return std::clamp(current + direction * step(stepper, current), minimum(stepper), maximum(stepper));
}

QString text(Stepper stepper, qint64 value)
{
    switch (stepper) {
    // Whole-number division drops the rest: 1,500,000 bytes are shown as 1 MB.
    case Stepper::shotBytes: return QStringLiteral("单张上限：%1 MB").arg(value / 1'000'000);
    case Stepper::dailyLimit: return QStringLiteral("每天最多：%1 张").arg(value);
    case Stepper::keepHours: return QStringLiteral("保留：%1 小时").arg(value);
    case Stepper::dirBytes: return QStringLiteral("本地/服务器各最多：%1 MB").arg(value / 1'000'000);
    }
    return {};
}

QList<Option> longSideOptions(int maxLongSide)
{
    QList<Option> options;
    for (const int side : SettingsRules::longSides) {
        if (side == 0)
            options.append({side, QStringLiteral("不压缩")});
        else
            options.append({side, QStringLiteral("%1 px").arg(side) + (side == 2560 ? QStringLiteral("（推荐）") : QString())});
    }
    // A stored size the fixed list lacks still needs an entry, or the picker could not show it.
    // Zero and negative values are left out, as they stand for no compression.
    if (maxLongSide > 0 && longSideIndex(options, maxLongSide) < 0) {
        // Goes in front of the first larger option, so 3000 would follow a listed 2560. With no
        // larger one, find_if gives the end and the entry is appended; this keeps the order as
        // long as the fixed list is ascending.
        const auto larger = std::find_if(options.begin(), options.end(),
                                         [maxLongSide](const Option& o) { return o.value > maxLongSide; });
        options.insert(larger, {maxLongSide, QStringLiteral("%1 px").arg(maxLongSide)});
    }
    return options;
}

int longSideIndex(const QList<Option>& options, int maxLongSide)
{
    // Negative sizes count as 0, so -5 selects the entry for no compression.
    const int value = std::max(maxLongSide, 0);
    for (int i = 0; i < options.size(); ++i)
        if (options[i].value == value)
            return i;
    return -1;
}

QList<ServerEntry> serverEntries(const QList<Server>& servers)
{
    // The first entry has a null id and stands for whichever server is first. It is there even
    // with no servers, and it shifts the others by one: servers[0] is entry 1.
    QList<ServerEntry> out{{QUuid(), QStringLiteral("列表第一台")}};
    for (const Server& server : servers)
        out.append({server.id, server.name});
    return out;
}

// Translates an unset default into the null id of the picker's first entry; storedServer() is the
// way back.
QUuid shownServer(const std::optional<QUuid>& stored)
{
    return stored.value_or(QUuid());
}

std::optional<QUuid> storedServer(const QUuid& chosen)
{
    // The null id is never stored: choosing the first entry clears the setting, so the default
    // goes on following the list's order.
    if (chosen.isNull())
        return std::nullopt;
    return chosen;
}

QString pasteModeText(PasteMode mode)
{
    switch (mode) {
    case PasteMode::type: return QStringLiteral("模拟打字（需辅助功能，剪贴板不动）");
    case PasteMode::clipboard: return QStringLiteral("剪贴板 + Ctrl+Shift+V（需辅助功能；个别终端打字丢字时用）");
    case PasteMode::zeroPermission: return QStringLiteral("零权限：只复制路径，自己 Ctrl+Shift+V");
    }
    return {};
}

QString whitelistCaption(const Settings& settings)
{
    // The hotkey in force is written into the sentence, so the caption has to be built again when
    // the paste hotkey changes.
    return QStringLiteral("终端白名单（窗口类名 WM_CLASS，一行一个；只在这些 app 前台时 ")
        + HotkeySpec::effectivePaste(settings.hotkeyPaste).linuxText() + QStringLiteral(" 才生效）");
}

} // namespace SettingsViewModel
