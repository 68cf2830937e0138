// The station's texts: the names and words of its answers as it shows them, and its QR picture's scale.
#include <algorithm>
#include <string>
#include <utility>

#include "velmora/domain/text.h"
#include "velmora/ui/kiosk/kiosk_window.h"

namespace velmora::ui {

QString kiosk_shown_text(const std::string& text)
{
    return QString::fromStdString(domain::strip_bidi_controls(text));
}

QImage scale_qr_image(const QImage& image, int side)
{
    if (image.isNull() || image.width() <= 0) {
        return image;
    }
    // Whole pixels a module and no smoothing: blurred module edges make phones misread the code.
    const int factor = std::max(1, side / image.width());
    return image.scaled(image.width() * factor, image.height() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QString kiosk_event_label(const std::string& event_type)
{
    static const std::pair<const char*, const char*> labels[] = {
        {"CLOCK_IN", "INGRESO"},
        {"LUNCH_START", "INICIO DE ALMUERZO"},
        {"LUNCH_END", "FIN DE ALMUERZO"},
        {"CLOCK_OUT", "SALIDA"},
        {"BREAK_START", "INICIO DE DESCANSO"},
        {"BREAK_END", "FIN DE DESCANSO"},
        {"REMOTE_START", "INICIO REMOTO"},
        {"REMOTE_END", "FIN REMOTO"},
    };
    if (event_type.empty()) {
        return QStringLiteral("MARCACIÓN");
    }
    for (const auto& [type, label] : labels) {
        if (event_type == type) {
            return QString::fromUtf8(label);
        }
    }
    return kiosk_shown_text(event_type);
}

QString kiosk_employee_label(const application::StationMarking& marking)
{
    QString name = kiosk_shown_text(marking.employee_name).trimmed();
    if (name.isEmpty()) {
        name = (QStringLiteral("Empleado ") + (marking.employee_id ? QString::number(*marking.employee_id) : QString()))
                   .trimmed();
    }
    const QString code = kiosk_shown_text(marking.employee_code).trimmed();
    return code.isEmpty() ? name : name + QStringLiteral(" · ") + code;
}

} // namespace velmora::ui
