#pragma once

#include <QLabel>
#include <QStringList>

class QWidget;

// A dialog keeps its buttons where they are when a choice shows or hides a row or changes a text: the room of every
// state is reserved up front, so the form never grows under the pointer.

namespace velmora::ui {

/// A holder that keeps the widget's room while the widget is hidden; add the holder to the layout in its place. A
/// form layout drops a hidden widget's row whatever its size policy says, so the widget alone cannot keep it.
QWidget* keep_room_when_hidden(QWidget* widget);

/// Keeps a single-line label at least as wide as the widest of `texts` in its font, again after every font or style
/// change (a zoom), so moving between those texts never widens its form.
void reserve_label_width(QLabel* label, const QStringList& texts);

/// A word-wrapped, plain-text label as tall at every width as the tallest of the texts it may show, so moving between
/// them (or showing it, kept by `keep_room_when_hidden`) never pushes what lies below it.
class ReservedHeightLabel : public QLabel
{
public:
    ReservedHeightLabel(QStringList texts, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    QStringList m_texts;
};

} // namespace velmora::ui
