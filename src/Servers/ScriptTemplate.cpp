/*
 * Copies the template from left to right, putting a value wherever one of the given names starts.
 */
#include "Servers/ScriptTemplate.h"

#include <QStringView>

namespace ScriptTemplate {

QString fill(const QString& templateText, const std::vector<std::pair<QString, QString>>& values)
{
    QString out;
    out.reserve(templateText.size());
    const QStringView text(templateText);
    qsizetype i = 0;
    while (i < text.size()) {
        const std::pair<QString, QString>* hit = nullptr;
        if (text.at(i) == u'_') {
            // The first name that fits wins, so a longer name must stand before its own prefix.
            // Names must begin with "_" and not be empty.
            for (const auto& value : values) {
                if (text.mid(i).startsWith(value.first)) {
                    hit = &value;
                    break;
                }
            }
        }
        if (hit != nullptr) {
            out.append(hit->second);
            i += hit->first.size();
        } else {
            out.append(text.at(i));
            ++i;
        }
    }
    return out;
}

} // namespace ScriptTemplate
