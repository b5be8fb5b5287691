#pragma once

#include "Storage/Settings.h"

#include <QString>
#include <QStringList>

// The about page's texts. The promises name the limits the user has set, and the uninstall
// text names where this build keeps its files. QtCore only.
namespace AboutPageModel {

QString title(const QString& version);
QString subtitle(const QString& build);
// The five promises, numbered "1. " to "5. ".
QStringList promises(const Settings& settings);
QString uninstall(const QString& dataDirectory);
QString footer();

} // namespace AboutPageModel
