/*
 * Shows the result of a manual update check in a single message box. The updater's signal opens
 * the box or puts new text into the one already there, and finishing the box clears the result in
 * the updater.
 */
#include "UI/Update/UpdateCheckAlert.h"

#include "Updates/Updater.h"

UpdateCheckAlert::UpdateCheckAlert(Updater& updater, QObject* parent) : QObject(parent), updater_(updater)
{
    connect(&updater_, &Updater::manualResultChanged, this, &UpdateCheckAlert::show);
}

UpdateCheckAlert::~UpdateCheckAlert()
{
    delete box_;
}

void UpdateCheckAlert::show()
{
    if (!updater_.manualResult())
        return;
    if (box_) {
        box_->setInformativeText(*updater_.manualResult());
        box_->raise();
        return;
    }
    box_ = new QMessageBox(QMessageBox::Information, QStringLiteral("检查更新"), QStringLiteral("检查更新"));
    box_->setObjectName(QStringLiteral("manualUpdateAnswer"));
    box_->setAttribute(Qt::WA_DeleteOnClose);
    box_->setInformativeText(*updater_.manualResult());
    box_->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    connect(box_, &QMessageBox::finished, this, [this] { updater_.clearManualResult(); });
    // Returns at once instead of waiting for the user, so the clearing hangs on the finished
    // signal.
    box_->open();
}
