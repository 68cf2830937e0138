#pragma once

#include <vector>

#include <QHeaderView>
#include <QString>

namespace velmora::ui {

/// A horizontal header of a records table that can turn compact when its table is too narrow for its columns: a
/// title with a space is then painted on two lines, broken where the wider line is narrowest, the sections keep a
/// small padding of their own, and only the sorted section keeps room for the sort arrow. The model's titles never
/// change; only the painting breaks them.
class WrappingHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit WrappingHeaderView(QWidget* parent = nullptr);

    bool compact() const
    {
        return m_compact;
    }
    /// Turns the compact look on or off and lays the sections out again.
    void set_compact(bool compact);

    /// The title as the section paints it: with one line break in the compact look where that narrows it.
    QString shown_title(int logical_index) const;
    /// The width the section's title needs in the roomy look, even while the header is compact.
    int roomy_title_width(int logical_index) const;

protected:
    QSize sectionSizeFromContents(int logical_index) const override;
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logical_index) const override;

private:
    QSize title_size(int logical_index, const QString& text) const;

    bool m_compact = false;
    std::vector<int> m_roomy_widths;
};

} // namespace velmora::ui
