/*
 * Fits buttons to their labels and gives them tooltips, for a widget and all its descendants. A
 * fit raises each button's minimum size to hold its text, icon and style padding, and keeps its
 * bookkeeping in dynamic properties on the button itself, so repeated fits and the later reset
 * need no outside table. A reset puts back the minimums held before the fit and drops those
 * properties, which makes the next fit measure afresh. Tooltips are worked out separately, from
 * the object name first and the label second, and only where none is set. A fit clears the text of
 * icon-only buttons, so a tooltip that depends on such a label has to be set before it.
 */
#include "velmora/ui/common/button_fit.h"

#include <algorithm>
#include <array>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QList>
#include <QPushButton>
#include <QSize>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QVariant>

#include "velmora/ui/common/search_text.h"

namespace velmora::ui {

namespace {

// The width floor taken at the first fit; it stays the same until a reset.
constexpr const char* kBaseMinWidthProperty = "_buttonTextFitBaseMinWidth";
constexpr const char* kOwnMinSizeProperty = "_buttonTextFitOwnMinSize";
// Its presence marks a button as fitted; its value tells a minimum the fit left from one set
// afterwards.
constexpr const char* kFittedMinSizeProperty = "_buttonTextFitMinSize";

struct Tooltip
{
    // Either an exact, case-sensitive object name or a label as normalise_label returns it,
    // depending on the table.
    const char* key;
    const char* tooltip;
};

// clang-format off
constexpr std::array<Tooltip, 9> kByObjectName{{
    {"appearanceGearButton", "Cambiar diseno"},
    {"appearanceOpenSettingsButton", "Abrir configuracion normativa"},
    {"sidebarToggleButton", "Colapsar o expandir menu"},
    {"dismissedAlertsToggle", "Ver descartadas"},
    {"markingsToggleButton", "Mostrar marcaciones"},
    {"alertCardCloseButton", "Descartar alerta"},
    {"alertCardRestoreButton", "Reactivar alerta"},
    {"employeeDeactivateButton", "Desactivar empleado"},
    {"employeeActivateButton", "Activar empleado"},
}};

// Keys must be written in normalised form (lower case, no accents, no colons or dots), or the
// comparison never matches.
constexpr std::array<Tooltip, 20> kByText{{
    {"crear", "Crear registro"},
    {"editar", "Editar registro"},
    {"refrescar", "Actualizar vista"},
    {"consultar", "Buscar datos"},
    {"guardar", "Guardar cambios"},
    {"guardar configuracion", "Guardar cambios"},
    {"exportar csv", "Exportar CSV"},
    {"exportar excel", "Exportar Excel"},
    {"reprocesar rango", "Recalcular rango"},
    {"registrar marcacion", "Registrar evento"},
    {"eliminar marcacion", "Eliminar evento"},
    {"registrar", "Registrar dato"},
    {"asignar", "Asignar horario"},
    {"asignar horario", "Asignar horario"},
    {"cancelar", "Cancelar accion"},
    {"aplicar", "Aplicar filtro"},
    {"entrar", "Iniciar sesion"},
    {"salir", "Cerrar aplicacion"},
    {"mostrar marcaciones", "Ver marcaciones"},
    {"ocultar marcaciones", "Ocultar marcaciones"},
}};
// clang-format on

constexpr std::array<const char*, 7> kNoiseWords{"button", "btn", "toggle", "card", "panel", "table", "list"};

// The widget itself comes first when it is a button, because findChildren returns descendants
// only.
QList<QAbstractButton*> buttons_of(QWidget* widget)
{
    QList<QAbstractButton*> buttons;
    if (auto* self = qobject_cast<QAbstractButton*>(widget)) {
        buttons.append(self);
    }
    buttons.append(widget->findChildren<QAbstractButton*>());
    return buttons;
}

// Lower-cases everything after the first letter, so "exportar CSV" becomes "Exportar csv".
QString capitalised(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    return text.left(1).toUpper() + text.mid(1).toLower();
}

QString first_words(const QString& text, int count)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, count).join(QLatin1Char(' '));
}

// "&", "…" and "..." read as blanks; trimmed, stripped of colons, accent-free and lower-cased.
QString normalise_label(QString text)
{
    // The replacements run before simplified(), which folds the blanks they leave, and the colons
    // go last: "Guardar: ..." becomes "Guardar:" and then "Guardar", where the colon would
    // otherwise not be at the end.
    text.replace(QLatin1String("..."), QLatin1String(" "));
    text.replace(QChar(0x2026), QLatin1Char(' '));
    text.replace(QLatin1Char('&'), QLatin1Char(' '));
    text = text.simplified();
    while (text.startsWith(QLatin1Char(':'))) {
        text.remove(0, 1);
    }
    while (text.endsWith(QLatin1Char(':'))) {
        text.chop(1);
    }
    return normalize_search_text(text);
}

// Turns an object name into up to four readable words: "saveReportButton" is split into "save
// Report Button", normalised, loses the noise word "button" and comes back as "Save report". A
// name made only of noise words, such as "btn_list", gives an empty string, which sends the caller
// on to the label.
QString humanised(const QString& name)
{
    QString spaced;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar character = name.at(i);
        if (character == QLatin1Char('_') || character == QLatin1Char('-')) {
            spaced.append(QLatin1Char(' '));
            continue;
        }
        if (i > 0) {
            const QChar previous = name.at(i - 1);
            // Only an ASCII lower-case letter followed by an upper-case one starts a new word;
            // digits and runs of capitals stay together.
            const bool lower_then_upper = previous >= QLatin1Char('a') && previous <= QLatin1Char('z') &&
                                          character >= QLatin1Char('A') && character <= QLatin1Char('Z');
            if (lower_then_upper) {
                spaced.append(QLatin1Char(' '));
            }
        }
        spaced.append(character);
    }
    QStringList words;
    for (const QString& word : normalise_label(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool noise = std::any_of(kNoiseWords.begin(), kNoiseWords.end(), [&word](const char* noise_word) {
            return word == QLatin1String(noise_word);
        });
        if (!noise) {
            words.append(word);
        }
    }
    return capitalised(words.mid(0, 4).join(QLatin1Char(' ')));
}

/// The pixels a button's style puts around its label: frame, border and padding.
int horizontal_chrome(QAbstractButton* button)
{
    button->ensurePolished();
    if (qobject_cast<QPushButton*>(button) != nullptr) {
        QStyleOptionButton option;
        option.initFrom(button);
        // The size is only a probe: what counts is the difference between the whole rectangle and
        // the contents the style leaves inside it.
        option.rect = QRect(0, 0, 400, 80);
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return option.rect.width() - contents.width();
    }
    QStyleOptionToolButton option;
    option.initFrom(button);
    // With empty contents, the width the style returns is its own padding and frame.
    return button->style()->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(0, 0), button).width();
}

// The minimum the button's own code gave it: what it had at its first fit, or what that code set since the last one.
// Only bookkeeping for a reset: the fit itself takes no floor from it.
void record_own_minimum_size(QAbstractButton* button)
{
    // No fitted size yet means the current minimum is still the button's own, so it is stored
    // whole.
    const QVariant fitted = button->property(kFittedMinSizeProperty);
    if (!fitted.isValid()) {
        button->setProperty(kOwnMinSizeProperty, button->minimumSize());
        return;
    }
    QSize own = button->property(kOwnMinSizeProperty).toSize();
    // Width and height are judged separately. If the last fit left a width of 114 and it is now
    // 150, other code set it and 150 becomes the own width; if it is still 114, the stored own
    // width stands.
    if (button->minimumWidth() != fitted.toSize().width()) {
        own.setWidth(button->minimumWidth());
    }
    if (button->minimumHeight() != fitted.toSize().height()) {
        own.setHeight(button->minimumHeight());
    }
    button->setProperty(kOwnMinSizeProperty, own);
}

// Raises the minimum size where the label needs more and never lowers it, so a button whose text
// gets shorter keeps its width until a reset.
void fit_button(QAbstractButton* button)
{
    // Accepts a boolean or a text property, since both read as "true" here; such a button loses
    // its label and is not measured.
    if (button->property("iconOnly").toString().trimmed().toLower() == QLatin1String("true")) {
        button->setText({});
        return;
    }
    const QString text = button->text().trimmed();
    // A button whose label wraps (height for width) fits its text by growing downwards instead.
    if (text.isEmpty() || button->hasHeightForWidth()) {
        return;
    }
    // Measured in the stylesheet's font: a button of a page not shown yet still has the application's.
    button->ensurePolished();
    // Has to run before the minimums are raised below, or the fit's own result would be recorded
    // as the button's.
    record_own_minimum_size(button);
    QVariant stored_base = button->property(kBaseMinWidthProperty);
    if (!stored_base.isValid()) {
        // Stored once, so later fits compare against the first floor and not against a hint that
        // changes with the text.
        stored_base = std::max(button->minimumWidth(), button->minimumSizeHint().width());
        button->setProperty(kBaseMinWidthProperty, stored_base);
    }
    const int base_width = stored_base.toInt();

    auto* tool = qobject_cast<QToolButton*>(button);
    // A push button that can become the default one is drawn semi-bold then (":default" in the stylesheets).
    QFont measured = button->font();
    if (auto* push = qobject_cast<QPushButton*>(button); push != nullptr && (push->isDefault() || push->autoDefault())) {
        measured.setWeight(std::max(measured.weight(), QFont::DemiBold));
    }
    const QFontMetrics metrics(measured);
    // The fixed allowance covers the plain style; a stylesheet with wider padding and border gets what it draws.
    const int allowance = std::max(tool != nullptr ? 24 : 30, horizontal_chrome(button));
    // For a push button with a 60 pixel text and 20 pixels of chrome, the allowance is 30 and the
    // width 90; a 16 pixel icon adds 16 + 8 and makes it 114.
    int width = metrics.horizontalAdvance(text) + allowance;
    int height = metrics.height() + (tool != nullptr ? 16 : 18);
    if (!button->icon().isNull()) {
        const QSize icon_size = button->iconSize().isValid() ? button->iconSize() : QSize(16, 16);
        const int icon_width = std::max(icon_size.width(), 12);
        const int icon_height = std::max(icon_size.height(), 12);
        if (tool != nullptr) {
            // Beside the text an icon adds to the width; under it, it adds to the height and only
            // sets a lower bound for the width. Other tool button styles get no extra width.
            if (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
                width += icon_width + 8;
            } else if (tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
                width = std::max(width, icon_width + 18);
                height += icon_height + 6;
            }
        } else {
            width += icon_width + 8;
        }
        height = std::max(height, icon_height + (tool != nullptr ? 16 : 18));
    }
    width = std::max(width, base_width);
    if (button->minimumWidth() < width) {
        button->setMinimumWidth(width);
    }
    if (button->minimumHeight() < height) {
        button->setMinimumHeight(height);
    }
    // Stamped even when nothing was raised, and after both setters, so that the next fit and the
    // reset compare with the final size.
    button->setProperty(kFittedMinSizeProperty, button->minimumSize());
    QSizePolicy policy = button->sizePolicy();
    const QSizePolicy::Policy horizontal = policy.horizontalPolicy();
    // These three policies already keep a layout from going below the size hint; any other is
    // replaced by Minimum, which can still grow.
    if (horizontal != QSizePolicy::Fixed && horizontal != QSizePolicy::Minimum &&
        horizontal != QSizePolicy::MinimumExpanding) {
        policy.setHorizontalPolicy(QSizePolicy::Minimum);
        button->setSizePolicy(policy);
    }
}

} // namespace

void refresh_button_text_fit(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    // Updates are held only if they were on, so a hold begun by the caller is not ended here.
    QWidget* window = widget->window();
    // One repaint for the whole pass instead of one per button.
    const bool hold_updates = window != nullptr && window->isVisible() && window->updatesEnabled();
    if (hold_updates) {
        window->setUpdatesEnabled(false);
    }
    for (QAbstractButton* button : buttons_of(widget)) {
        fit_button(button);
    }
    if (hold_updates) {
        window->setUpdatesEnabled(true);
        window->update();
    }
}

void reset_button_text_fit(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    for (QAbstractButton* button : buttons_of(widget)) {
        const QVariant fitted = button->property(kFittedMinSizeProperty);
        // Never fitted, or already reset: there is nothing to undo.
        if (!fitted.isValid()) {
            continue;
        }
        // A minimum the button's code set after the last fit is its own; one the fit raised goes back.
        const QSize own = button->property(kOwnMinSizeProperty).toSize();
        const QSize current = button->minimumSize();
        button->setMinimumSize(current.width() == fitted.toSize().width() ? own.width() : current.width(),
                               current.height() == fitted.toSize().height() ? own.height() : current.height());
        // Setting an invalid QVariant removes a dynamic property, so the next fit sees the button
        // as new.
        button->setProperty(kBaseMinWidthProperty, QVariant());
        button->setProperty(kOwnMinSizeProperty, QVariant());
        button->setProperty(kFittedMinSizeProperty, QVariant());
    }
}

// Tries the name table, then the words of the object name, then the label. A name that yields any
// word wins over the label, so the label table serves only buttons without a usable name.
QString infer_button_tooltip(const QAbstractButton* button)
{
    const QString name = button->objectName().trimmed();
    for (const auto& entry : kByObjectName) {
        if (name == QLatin1String(entry.key)) {
            return QString::fromUtf8(entry.tooltip);
        }
    }
    if (!name.isEmpty()) {
        const QString from_name = humanised(name);
        if (!from_name.isEmpty()) {
            return from_name;
        }
    }
    const QString text = normalise_label(button->text());
    if (text.isEmpty()) {
        return QStringLiteral("Ejecutar accion");
    }
    // A prefix match, so a label with something after it, such as "Alertas descartadas (3)", is
    // caught too.
    if (text.startsWith(QLatin1String("alertas descartadas"))) {
        return QStringLiteral("Ver descartadas");
    }
    for (const auto& entry : kByText) {
        if (text == QLatin1String(entry.key)) {
            return QString::fromUtf8(entry.tooltip);
        }
    }
    // An unlisted label is cut to its first three words.
    return capitalised(first_words(text, 3));
}

void ensure_button_tooltips(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    for (QAbstractButton* button : buttons_of(widget)) {
        // A tooltip already set is kept; one made only of blanks counts as missing.
        if (!button->toolTip().trimmed().isEmpty()) {
            continue;
        }
        const QString tooltip = infer_button_tooltip(button);
        if (!tooltip.isEmpty()) {
            button->setToolTip(tooltip);
        }
    }
}

} // namespace velmora::ui
