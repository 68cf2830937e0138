#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace velmora::ui {

/// The row below a paged list: a stretch, "Anterior", the page label, room for a page-size selector, "Siguiente".
class PageControls : public QWidget
{
    Q_OBJECT

public:
    explicit PageControls(QWidget* parent = nullptr);

    QPushButton* previous_button() const
    {
        return m_previous;
    }
    QPushButton* next_button() const
    {
        return m_next;
    }
    QLabel* page_label() const
    {
        return m_label;
    }

    /// Places a widget between the page label and "Siguiente".
    void add_before_next(QWidget* widget);
    /// "Página {page} de {total} · máximo {size} por página", with the buttons enabled where there is a page to go to.
    void show_page(int page, int total_pages, int page_size);
    /// Replaces the label's text and leaves the buttons alone.
    void show_message(const QString& text);

private:
    QHBoxLayout* m_row = nullptr;
    QPushButton* m_previous = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_next = nullptr;
};

/// Tooltip text that Qt shows literally even when it looks like markup; empty stays empty.
QString plain_text_tooltip(const QString& text);

/// The row height of the workspace lists: the font's line height plus 22 pixels, kept within 46..76.
int workspace_row_height(const QWidget& table);

} // namespace velmora::ui
