#pragma once

#include <QString>
#include <QToolButton>

namespace velmora::ui {

/// A small question-mark button that carries a short explanation as its tooltip and shows it beside itself when
/// clicked; a blank explanation shows nothing.
class ContextHelpButton : public QToolButton
{
    Q_OBJECT

public:
    explicit ContextHelpButton(const QString& explanation = {}, QWidget* parent = nullptr);

    /// Stored trimmed, as tooltip and accessible description.
    void set_explanation(const QString& explanation);
    QString explanation() const
    {
        return m_explanation;
    }

private:
    void show_explanation();

    QString m_explanation;
};

} // namespace velmora::ui
