/*
 * Measures the labels, and on request the spin boxes, of several forms and gives each group its
 * widest member's width. The constructor applies this once and then filters the host's events to
 * repeat it when fonts or styles change. Forms must have their rows before construction, since
 * rows added later are only seen at the next pass.
 */
#include "velmora/ui/settings/form_column_fit.h"

#include <algorithm>

#include <QAbstractSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QLayoutItem>
#include <QTimer>
#include <QWidget>

namespace velmora::ui {

namespace {

// Null for an empty cell and also for one that holds a layout, so callers must test the result.
QWidget* widget_at(QFormLayout* form, int row, QFormLayout::ItemRole role)
{
    QLayoutItem* item = form->itemAt(row, role);
    return item != nullptr ? item->widget() : nullptr;
}

} // namespace

FormColumnFit::FormColumnFit(QWidget* host, std::vector<QFormLayout*> forms, bool size_number_fields)
    : QObject(host)
    , m_host(host)
    , m_size_number_fields(size_number_fields)
{
    for (QFormLayout* form : forms) {
        // Held as QPointer: a form deleted before a later pass is skipped by apply.
        m_forms.emplace_back(form);
    }
    host->installEventFilter(this);
    apply();
}

void FormColumnFit::apply()
{
    std::vector<QWidget*> labels;
    std::vector<QWidget*> numbers;
    for (const QPointer<QFormLayout>& form : m_forms) {
        if (form.isNull()) {
            continue;
        }
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QWidget* label = widget_at(form, row, QFormLayout::LabelRole)) {
                labels.push_back(label);
            }
            QWidget* field = widget_at(form, row, QFormLayout::FieldRole);
            if (m_size_number_fields && qobject_cast<QAbstractSpinBox*>(field) != nullptr) {
                numbers.push_back(field);
            }
        }
    }
    // The hints of the font and padding the widgets are drawn with: a stylesheet reaches a widget when polished.
    int label_width = 0;
    for (QWidget* label : labels) {
        label->ensurePolished();
        label_width = std::max(label_width, label->sizeHint().width());
    }
    // Hints of 80, 120 and 95 give all three labels a minimum of 120. Numbers get a fixed width
    // instead, so they do not stretch.
    for (QWidget* label : labels) {
        label->setMinimumWidth(label_width);
    }
    int number_width = 0;
    for (QWidget* number : numbers) {
        number->ensurePolished();
        number_width = std::max(number_width, number->sizeHint().width());
    }
    for (QWidget* number : numbers) {
        number->setFixedWidth(number_width);
    }
}

bool FormColumnFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Polish || type == QEvent::FontChange || type == QEvent::StyleChange) {
            apply();
            // Once more after the children have had the same change: the order they get it in is not known.
            if (!m_queued) {
                // One flag covers a burst of changes: however many events arrive before the timer
                // fires, a single extra pass runs.
                m_queued = true;
                QTimer::singleShot(0, this, [this] {
                    m_queued = false;
                    apply();
                });
            }
        }
    }
    // The host must still handle the event itself, so it is not consumed.
    return false;
}

} // namespace velmora::ui
