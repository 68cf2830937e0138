#pragma once

#include <memory>

#include <QStringList>

class QAbstractButton;
class QAbstractItemView;
class QMenu;
class QWidget;

namespace velmora::ui_shot {

/// The contrast half of the layout check: reads the window's pixels once (grabbed when built) and adds a finding to
/// `findings` for text below kMinimumTextContrast against what is drawn behind it, except disabled widgets and the
/// colours listed as specified.
class ContrastReader
{
public:
    ContrastReader(QWidget& window, QStringList& findings);
    ~ContrastReader();

    /// A label's, button's or field's text against its ground; true when it reported the widget.
    bool check_contrast(QWidget& widget);
    /// A button's label against the button's own fill.
    void check_button_fill_contrast(QAbstractButton& button);
    /// Each enabled entry against its own row.
    void check_menu(QMenu& menu);
    /// Each shown cell against its drawn background.
    void check_cells(QAbstractItemView& view);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace velmora::ui_shot
