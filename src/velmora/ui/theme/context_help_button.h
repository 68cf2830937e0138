#pragma once

#include <QString>
#include <QToolButton>

namespace velmora::ui {

/// A small question-mark button that carries a short explanation as its tooltip and shows it beside itself when
/// clicked; a blank explanation shows nothing. It keeps its 18 by 22 pixels until a zoomed font needs more.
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

protected:
    bool event(QEvent* event) override;

private:
    void show_explanation();
    /// 18 by 22 pixels, larger when a zoomed font's "?" needs more room.
    void fit_to_font();

    QString m_explanation;
};

} // namespace velmora::ui
