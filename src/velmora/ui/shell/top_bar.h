#pragma once

#include <optional>

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QStyle>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QToolButton;

namespace velmora::ui {

class ContextHelpButton;

inline constexpr const char* kDefaultHelpExplanation = "Muestra una explicación breve de la sección actual.";

/// A one-line label that shows its text elided on the right when the layout gives it less than the whole text,
/// instead of cutting the text off; it still asks for the whole text's width. It may draw its text smaller than its
/// font (`set_text_pixel_size`), so a line holds it whole.
class ElidingLabel : public QLabel
{
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    const QString& full_text() const
    {
        return m_full_text;
    }
    /// The text is drawn at this pixel size instead of the font's; 0 for the font's own.
    void set_text_pixel_size(int pixels);
    /// The font the text is drawn with.
    QFont shown_font() const;
    /// The width the whole text asks for when drawn in `font`.
    int whole_width(const QFont& font) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void show_elided();
    /// How much taller or shorter a line of the shown font is than one of the label's own.
    int height_change() const;

    QString m_full_text;
    int m_text_pixels = 0;
};

/// The main window's top bar: section title and help, company and version badges, the development clock, zoom,
/// settings and exit buttons. It sizes itself; the window wires the buttons. UI thread only.
class TopBar : public QFrame
{
    Q_OBJECT

public:
    /// The development-clock button exists only when asked for.
    TopBar(bool development_clock, QWidget* parent = nullptr);

    ElidingLabel* title() const
    {
        return m_title;
    }
    /// The section title as set, whatever part of it fits.
    void set_title(const QString& text, const QString& tooltip);
    const QString& title_text() const
    {
        return m_title->full_text();
    }
    QLabel* subtitle() const
    {
        return m_subtitle;
    }
    QLabel* greeting_accent() const
    {
        return m_accent;
    }
    ContextHelpButton* help_button() const
    {
        return m_help;
    }
    QLabel* company_badge() const
    {
        return m_company;
    }
    QLabel* version_badge() const
    {
        return m_version;
    }
    /// Null outside development mode.
    QToolButton* dev_clock_button() const
    {
        return m_dev_clock;
    }
    QWidget* zoom_controls() const
    {
        return m_zoom_controls;
    }
    QToolButton* zoom_out_button() const
    {
        return m_zoom_out;
    }
    QToolButton* zoom_reset_button() const
    {
        return m_zoom_reset;
    }
    QToolButton* zoom_in_button() const
    {
        return m_zoom_in;
    }
    QToolButton* gear_button() const
    {
        return m_gear;
    }
    QPushButton* logout_button() const
    {
        return m_logout;
    }
    QHBoxLayout* row() const
    {
        return m_row;
    }
    /// The company and version badges side by side, or one over the other while a row of them would cut the texts.
    bool badges_stacked() const;
    /// The badges in a row under the greeting, where neither a row nor a column beside it holds the texts whole.
    bool badges_under_title() const;
    const QString& version_text() const
    {
        return m_version_text;
    }

    /// Keeps the name and shows it elided to the larger of 120 pixels and the badge's maximum width minus 24.
    void set_company_name(const QString& name, const QString& tooltip);
    const QString& company_name() const
    {
        return m_company_name;
    }
    /// The badge's first width by the window's width, and the name elided to the larger of that minus 26 and 70;
    /// `refresh_geometry`, which follows, gives the badge the room the bar really has.
    void apply_responsive_state(int window_width);
    void apply_compact(bool compact);
    /// "{zoom}%" on the reset button.
    void show_zoom(int zoom_percent);
    /// Gear and development-clock buttons at the interface zoom's size.
    void scale_icon_buttons(int zoom_percent);
    /// Re-applies the gear's and development clock's configured icons (after a profile or zoom change).
    void refresh_icon_buttons();
    /// Title width and height, then the bar's own height from its content (at most 84 pixels). The room beside the
    /// fixed controls goes to the greeting first, then the company name, then the version badge; the badges stack
    /// one over the other, or go in a row under the greeting (drawn smaller as far as its line and the bar's height
    /// need), where that keeps the texts whole, and each text is elided only when the room is still short (their
    /// tooltips keep the whole text).
    void refresh_geometry();

private:
    enum class BadgePlace
    {
        Row,
        Stacked,
        UnderTitle,
    };

    void show_company(int elide_width);
    /// Shares the room between the greeting and the two badges; `moves`: how often this pass moved the badges.
    void share_text_room(int moves = 0);
    /// The height of the two badges one over the other.
    int stacked_badges_height() const;
    /// The height the row of badges under the greeting adds below its line.
    int under_title_badges_height() const;
    struct TitleSize
    {
        int pixels = 0;
        bool whole = false;
    };
    /// The title's largest pixel size, from its font's down to three quarters of it, whose line fits `height` and
    /// holds the whole text in `width`; else the smallest whose line fits, not whole; 0 pixels when none fits.
    TitleSize fitting_title_size(int width, int height) const;
    /// Each badge at its width, its text elided to that width less its padding where that is short of the whole text.
    void show_badges(int company_width, int company_pad, int version_width, int version_pad);
    void set_badge_place(BadgePlace place);

    QHBoxLayout* m_row = nullptr;
    QBoxLayout* m_title_block = nullptr;
    ElidingLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_accent = nullptr;
    ContextHelpButton* m_help = nullptr;
    QBoxLayout* m_badges = nullptr;
    QLabel* m_company = nullptr;
    QLabel* m_version = nullptr;
    QToolButton* m_dev_clock = nullptr;
    QWidget* m_zoom_controls = nullptr;
    QToolButton* m_zoom_out = nullptr;
    QToolButton* m_zoom_reset = nullptr;
    QToolButton* m_zoom_in = nullptr;
    QToolButton* m_gear = nullptr;
    QPushButton* m_logout = nullptr;
    QString m_company_name;
    QString m_version_text;
    BadgePlace m_badge_place = BadgePlace::Row;
    /// How much narrower a badge's padding is while the badges are stacked or under the greeting.
    int m_stacked_padding_saving = 0;
};

} // namespace velmora::ui
