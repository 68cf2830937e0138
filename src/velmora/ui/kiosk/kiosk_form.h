#pragma once

#include <QFormLayout>
#include <QLabel>

namespace velmora::ui {

/// The QR station page's forms: each label above its field, the fields as wide as the form.
inline void configure_kiosk_form(QFormLayout* form)
{
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignBottom);
    form->setHorizontalSpacing(0);
    form->setVerticalSpacing(10);
}

/// A label that wraps its text to the width it is given.
inline QLabel* kiosk_wrapped_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace velmora::ui
