/*
 * Fills two modal message boxes on the stack and runs them: a central message with one OK button,
 * and an update notice with three choices. Both set their texts first, switch to plain text next,
 * pass the box to the button fitting and only then run it. The update notice turns the clicked
 * button into a choice, where whatever is neither install nor never counts as a later reminder.
 */
#include "velmora/ui/shell/periodic_central_work_boxes.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

// The informative label is made on demand and does not follow the box's text format, so it is set on its own.
void make_plain_text(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
}

} // namespace

void QtCentralWorkBoxes::show_central_message(QWidget* parent, const CentralMessageBoxContent& content)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("centralMessageBox"));
    box.setIcon(content.icon);
    box.setWindowTitle(content.title);
    box.setText(content.text);
    box.setInformativeText(content.informative);
    box.setStandardButtons(QMessageBox::Ok);
    // Comes after the texts are set: the pass reaches just the labels that exist by now, and one
    // made later would keep its own format.
    make_plain_text(box);
    fit_buttons_when_shown(box);
    box.exec();
}

UpdateNoticeChoice QtCentralWorkBoxes::show_update_notice(QWidget* parent, const UpdateNoticeContent& content)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("updateNoticeBox"));
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(content.title);
    box.setText(content.text);
    box.setInformativeText(content.informative);
    if (!content.detailed.isEmpty()) {
        box.setDetailedText(content.detailed);
    }
    QPushButton* install = box.addButton(QStringLiteral("Instalar actualización"), QMessageBox::AcceptRole);
    install->setObjectName(QStringLiteral("updateNoticeInstallButton"));
    QPushButton* later = box.addButton(QStringLiteral("Recordar al volver a abrir"), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("updateNoticeLaterButton"));
    QPushButton* never = box.addButton(QStringLiteral("No mostrar esta versión"), QMessageBox::DestructiveRole);
    never->setObjectName(QStringLiteral("updateNoticeNeverButton"));
    box.setDefaultButton(install);
    // Escape and the window's close control count as this button, so dismissing the notice does
    // not silence the version.
    box.setEscapeButton(later);
    make_plain_text(box);
    fit_buttons_when_shown(box);
    box.exec();
    if (box.clickedButton() == install) {
        return UpdateNoticeChoice::Install;
    }
    if (box.clickedButton() == never) {
        return UpdateNoticeChoice::NeverShowVersion;
    }
    return UpdateNoticeChoice::RemindLater;
}

} // namespace velmora::ui
