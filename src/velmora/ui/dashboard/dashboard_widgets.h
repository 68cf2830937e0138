#pragma once

#include <string>

#include <QLabel>
#include <QString>

namespace velmora::ui {

/// A service's UTF-8 text as shown.
inline QString text_of(const std::string& value)
{
    return QString::fromStdString(value);
}

/// A label under the object name the style sheet and the tests find it by.
inline QLabel* named_label(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace velmora::ui
