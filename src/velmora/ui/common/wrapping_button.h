#pragma once

#include <algorithm>
#include <type_traits>

#include <QCheckBox>
#include <QFontMetrics>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace velmora::ui {

/// A check box or radio button whose label wraps onto further lines when its row is narrower than the label, as a
/// word-wrapped label does: it asks for its height at the width it gets, so a long option never makes its page
/// scroll sideways or cuts its text. The whole button takes clicks; the style draws the indicator and the text.
template <class Button>
class WrappingButton : public Button
{
    static_assert(std::is_same_v<Button, QCheckBox> || std::is_same_v<Button, QRadioButton>);

public:
    explicit WrappingButton(const QString& text, QWidget* parent = nullptr)
        : Button(text, parent)
    {
        // Shrinks to its longest word and takes the height its wrapped label needs, as a word-wrapped label.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, this->sizePolicy().controlType());
        policy.setHeightForWidth(true);
        this->setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override
    {
        return true;
    }

    int heightForWidth(int width) const override
    {
        const QStyleOptionButton option = style_option();
        const int room = std::max(width - chrome(option).width(), 1);
        const QSize text = this->fontMetrics()
                               .boundingRect(QRect(0, 0, room, 100000), kTextFlags, this->text())
                               .size();
        return this->style()->sizeFromContents(kContents, &option, QSize(room, text.height()), this).height();
    }

    /// As narrow as its longest word; a single line high (the layout asks `heightForWidth` for more).
    QSize minimumSizeHint() const override
    {
        const QStyleOptionButton option = style_option();
        int word = 0;
        for (const QString& part : this->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            word = std::max(word, this->fontMetrics().horizontalAdvance(part));
        }
        const QSize line(word, this->fontMetrics().height());
        return this->style()->sizeFromContents(kContents, &option, line, this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option = style_option();
        const QString text = option.text;
        // The indicator alone, then the text wrapped in the room the style gives the label.
        option.text.clear();
        painter.drawControl(kControl, option);
        const QRect room = this->style()->subElementRect(kLabel, &option, this);
        this->style()->drawItemText(
            &painter, room, kTextFlags, option.palette, this->isEnabled(), text, QPalette::WindowText);
    }

    bool hitButton(const QPoint& position) const override
    {
        return this->rect().contains(position);
    }

private:
    static constexpr bool kRadio = std::is_same_v<Button, QRadioButton>;
    static constexpr QStyle::ContentsType kContents = kRadio ? QStyle::CT_RadioButton : QStyle::CT_CheckBox;
    static constexpr QStyle::ControlElement kControl = kRadio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox;
    static constexpr QStyle::SubElement kLabel = kRadio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents;
    static constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

    QStyleOptionButton style_option() const
    {
        QStyleOptionButton option;
        this->initStyleOption(&option);
        return option;
    }

    /// What the style puts around the text: indicator, spacing and margins.
    QSize chrome(const QStyleOptionButton& option) const
    {
        return this->style()->sizeFromContents(kContents, &option, QSize(0, 0), this);
    }
};

using WrappingCheckBox = WrappingButton<QCheckBox>;
using WrappingRadioButton = WrappingButton<QRadioButton>;

} // namespace velmora::ui
