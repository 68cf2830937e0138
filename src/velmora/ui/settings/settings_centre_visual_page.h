#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QRadioButton;
class QSlider;
class QTimer;

namespace velmora::ui {

/// The settings centre's "Perfil visual" page: the six profiles and the blend distance, each change previewed on the
/// window a moment later. Only the opening look can be brought back; nothing is stored here.
class SettingsVisualPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPreviewDelayMs = 22;

    /// `preview` shows a look on the window without storing it; may be empty.
    SettingsVisualPage(const QString& opening_profile,
                       int opening_blend,
                       std::function<void(const QString& profile, int blend_distance)> preview,
                       QWidget* parent = nullptr);

    QString selected_profile() const;
    int selected_blend_distance() const;
    QRadioButton* profile_button(const QString& key) const;
    QSlider* blend_slider() const
    {
        return m_blend_slider;
    }

    /// Shows the chosen look at once (OK), dropping a preview still queued.
    void preview_now();
    /// Brings the opening look back (Cancel), once until the next preview.
    void restore_opening_look();

Q_SIGNALS:
    /// A profile or the blend distance changed.
    void changed();

private:
    void build();
    void sync_blend_controls();
    void on_changed();
    void show_preview(const QString& profile, int blend, const char* failure);

    QString m_opening_profile;
    int m_opening_blend = 100;
    std::function<void(const QString&, int)> m_preview;
    bool m_restored = false;
    QTimer* m_preview_timer = nullptr;
    std::vector<std::pair<QString, QRadioButton*>> m_buttons_by_key;
    QLabel* m_blend_title = nullptr;
    QLabel* m_blend_value = nullptr;
    QSlider* m_blend_slider = nullptr;
};

/// The settings centre's "Ajustes de logica" page: the two rule flags, stored by the window under its permission.
class SettingsRulesPage : public QWidget
{
    Q_OBJECT

public:
    SettingsRulesPage(bool schedule_free_mode, bool overtime_negotiation_enabled, QWidget* parent = nullptr);

    bool selected_schedule_free_mode() const;
    bool selected_overtime_negotiation_enabled() const;

Q_SIGNALS:
    void changed();

private:
    QCheckBox* m_schedule_free = nullptr;
    QCheckBox* m_negotiation = nullptr;
};

} // namespace velmora::ui
