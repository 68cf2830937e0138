/*
 * Creates five icon buttons, adds them to a flow row and ties each click to a callback handed over
 * by the owner. The toolbar decides nothing itself: the owner reports rights, loading, exporting
 * and zoom through separate setters. Rights act on the create and pending buttons, loading on
 * refresh and exporting on the two export buttons, so those three setters never overwrite each
 * other and can be called in any order.
 */
#include "velmora/ui/markings/events_toolbar.h"

#include <QToolButton>

#include "velmora/ui/common/flow_layout.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {

namespace {

// Made as a child of `parent`, which deletes it. The caption goes only into the "fullText"
// property and not into the button's text; with an empty caption the property stays unset.
QToolButton* toolbar_button(QWidget* parent,
                            const char* object_name,
                            const QString& caption,
                            const char* icon,
                            const QString& tooltip,
                            QStyle::StandardPixmap fallback)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(object_name));
    configure_icon_button(button, QString::fromLatin1(icon), tooltip, fallback);
    if (!caption.isEmpty()) {
        button->setProperty("fullText", caption);
    }
    return button;
}

} // namespace

EventsToolbar::EventsToolbar(QWidget* parent, FlowLayout& row, EventsToolbarActions actions)
    : QObject(parent)
{
    m_create = toolbar_button(parent,
                              "eventsCreateButton",
                              QStringLiteral("Registrar marcacion"),
                              "plus",
                              QStringLiteral("Registrar marcacion"),
                              QStyle::SP_DialogApplyButton);
    m_refresh = toolbar_button(parent,
                               "eventsRefreshButton",
                               QStringLiteral("Refrescar"),
                               "refresh",
                               QStringLiteral("Refrescar marcaciones"),
                               QStyle::SP_BrowserReload);
    m_export_csv = toolbar_button(parent,
                                  "eventsExportCsvButton",
                                  QStringLiteral("Exportar CSV"),
                                  "export",
                                  QStringLiteral("Exportar marcaciones a CSV"),
                                  QStyle::SP_DriveFDIcon);
    m_export_excel = toolbar_button(parent,
                                    "eventsExportExcelButton",
                                    QStringLiteral("Exportar Excel"),
                                    "spreadsheet",
                                    QStringLiteral("Exportar marcaciones a Excel"),
                                    QStyle::SP_DriveHDIcon);
    m_pending = toolbar_button(parent,
                               "eventsPendingButton",
                               QString(),
                               "audit",
                               QStringLiteral("Revisar correcciones pendientes"),
                               QStyle::SP_FileDialogDetailedView);
    for (QToolButton* button : {m_create, m_refresh, m_export_csv, m_export_excel, m_pending}) {
        row.addWidget(button);
    }
    // Each lambda holds its own copy of one callback, so `actions` may go away after construction.
    // Calling an empty std::function throws, so all four callbacks must be set. With `this` as
    // context, the connections end with the toolbar.
    connect(m_create, &QToolButton::clicked, this, [run = actions.register_event] { run(); });
    connect(m_refresh, &QToolButton::clicked, this, [run = actions.refresh] { run(); });
    // Both exports share one callback and differ only in the format key they pass.
    connect(m_export_csv, &QToolButton::clicked, this, [run = actions.export_events] { run(QStringLiteral("csv")); });
    connect(
        m_export_excel, &QToolButton::clicked, this, [run = actions.export_events] { run(QStringLiteral("xlsx")); });
    connect(m_pending, &QToolButton::clicked, this, [run = actions.review_pending] { run(); });
}

// A button without its right is hidden and also disabled, so it can't be triggered while out of
// sight.
void EventsToolbar::apply_rights(bool can_create, bool can_edit)
{
    m_create->setVisible(can_create);
    m_create->setEnabled(can_create);
    m_pending->setVisible(can_edit);
    m_pending->setEnabled(can_edit);
}

void EventsToolbar::set_loading(bool loading)
{
    m_refresh->setEnabled(!loading);
}

void EventsToolbar::set_exporting(bool exporting)
{
    m_export_csv->setEnabled(!exporting);
    m_export_excel->setEnabled(!exporting);
}

// Clears the text but leaves "fullText" alone, so the caption stays readable from the property.
// The width may vary between 36 and 42 before scaling, or 36 and 40 when compact.
void EventsToolbar::apply_zoom(int zoom, bool compact)
{
    for (QToolButton* button : {m_create, m_refresh, m_export_csv, m_export_excel, m_pending}) {
        button->setText(QString());
        button->setMinimumWidth(zoom_scaled(36, zoom));
        button->setMaximumWidth(zoom_scaled(compact ? 40 : 42, zoom));
    }
}

} // namespace velmora::ui
