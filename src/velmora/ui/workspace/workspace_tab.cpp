/*
 * Holds the texts shown for each workspace page, the do-nothing defaults of the page base class
 * and the table of builders that the window's pages come from. A builder plugged into the set sits
 * in the slot numbered by its page; the factory taken from the set looks up that slot and falls
 * back to a placeholder when it is empty. Plugging has to come before the factory is taken,
 * because the factory works on its own copy of the table.
 */
#include "velmora/ui/workspace/workspace_tab.h"

#include <cstddef>
#include <utility>

#include <QLabel>
#include <QVBoxLayout>

namespace velmora::ui {

QString workspace_page_label(WorkspacePage page)
{
    // There is no `default` branch, so a compiler that checks enum switches can point out a page
    // added without a label. A value outside the enum ends at the empty string below.
    switch (page) {
    case WorkspacePage::Dashboard:
        return QStringLiteral("Dashboard");
    case WorkspacePage::Events:
        return QStringLiteral("Marcaciones");
    case WorkspacePage::Employees:
        return QStringLiteral("Empleados");
    case WorkspacePage::Schedules:
        return QStringLiteral("Horarios");
    case WorkspacePage::Results:
        return QStringLiteral("Asistencia / Exportacion");
    case WorkspacePage::Audit:
        return QStringLiteral("Auditoria");
    case WorkspacePage::Kiosk:
        return QStringLiteral("Estacion QR");
    case WorkspacePage::Update:
        return QStringLiteral("Actualización");
    case WorkspacePage::Settings:
        return QStringLiteral("Configuracion");
    }
    return {};
}

QString workspace_page_tag(WorkspacePage page)
{
    switch (page) {
    case WorkspacePage::Dashboard:
        return QStringLiteral("dashboard_tab");
    case WorkspacePage::Events:
        return QStringLiteral("events_tab");
    case WorkspacePage::Employees:
        return QStringLiteral("employees_tab");
    case WorkspacePage::Schedules:
        return QStringLiteral("schedules_tab");
    case WorkspacePage::Results:
        return QStringLiteral("results_tab");
    case WorkspacePage::Audit:
        return QStringLiteral("audit_tab");
    case WorkspacePage::Settings:
        return QStringLiteral("settings_tab");
    // These two leave the switch for the numbered fallback: Kiosk is 6 and becomes "tab[6]",
    // Update is 7 and becomes "tab[7]".
    case WorkspacePage::Kiosk:
    case WorkspacePage::Update:
        break;
    }
    return QStringLiteral("tab[%1]").arg(static_cast<int>(page));
}

QString workspace_page_explanation(WorkspacePage page)
{
    switch (page) {
    case WorkspacePage::Dashboard:
        return QStringLiteral("Resumen de asistencia, novedades y alertas que requieren atención.");
    case WorkspacePage::Events:
        return QStringLiteral("Consulta, registra y corrige marcaciones. Las ediciones quedan auditadas.");
    case WorkspacePage::Employees:
        return QStringLiteral("Administra empleados, horarios asignados, permisos y estado activo.");
    case WorkspacePage::Schedules:
        return QStringLiteral("Configura horarios y reglas sensibles usadas para calcular jornada y recargos.");
    case WorkspacePage::Results:
        return QStringLiteral("Procesa la asistencia y genera informes. Los datos laborales permanecen en este PC.");
    case WorkspacePage::Audit:
        return QStringLiteral("Muestra quién realizó cambios sensibles y cuándo ocurrieron.");
    case WorkspacePage::Kiosk:
        return QStringLiteral("Configura sede, geocerca y acceso Android; también abre el lector QR sin Internet.");
    case WorkspacePage::Settings:
        return QStringLiteral("Preferencias locales, seguridad, perfiles y copias de respaldo.");
    case WorkspacePage::Update:
        break;
    }
    return {};
}

// A page that overrides an operation has to report it here too; otherwise the window, which asks
// first, skips it.
bool WorkspaceTab::offers(WorkspaceOperation /*operation*/) const
{
    return false;
}

void WorkspaceTab::refresh_data() {}
void WorkspaceTab::refresh_data_silently() {}
void WorkspaceTab::apply_zoom_layout(int /*zoom_percent*/) {}
void WorkspaceTab::shutdown() {}

PlaceholderWorkspaceTab::PlaceholderWorkspaceTab(WorkspacePage page, QWidget* parent)
    : WorkspaceTab(parent)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    auto* title = new QLabel(workspace_page_label(page), this);
    title->setObjectName(QStringLiteral("sectionTitle"));
    // Fixed to plain text because a QLabel otherwise guesses the format and could read a text as
    // markup.
    title->setTextFormat(Qt::PlainText);
    auto* note = new QLabel(QStringLiteral("Esta sección no está disponible en esta versión."), this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(note);
    // The stretch takes the height left over, so both labels stay at the top.
    column->addStretch(1);
}

WorkspacePageFactory placeholder_page_factory()
{
    return [](WorkspacePage page, const WorkspacePageContext& /*context*/, QWidget* parent) -> WorkspaceTab* {
        return new PlaceholderWorkspaceTab(page, parent);
    };
}

void WorkspacePageSet::plug(WorkspacePage page, WorkspacePageBuilder builder)
{
    // `at` throws std::out_of_range for a value beyond the nine slots; Settings, valued 8, is the
    // last that fits. Plugging an empty function leaves the slot unplugged.
    m_builders.at(static_cast<std::size_t>(page)) = std::move(builder);
}

bool WorkspacePageSet::plugged(WorkspacePage page) const
{
    return static_cast<bool>(m_builders.at(static_cast<std::size_t>(page)));
}

WorkspacePageFactory WorkspacePageSet::factory() const
{
    // The capture copies the whole array, so the factory may outlive the set, and a builder
    // plugged later does not reach it.
    return [builders =
                m_builders](WorkspacePage page, const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        const WorkspacePageBuilder& builder = builders.at(static_cast<std::size_t>(page));
        if (!builder) {
            return new PlaceholderWorkspaceTab(page, parent);
        }
        // A null from a plugged builder is passed on and gets no placeholder; only an empty slot
        // does.
        return builder(context, parent);
    };
}

} // namespace velmora::ui
