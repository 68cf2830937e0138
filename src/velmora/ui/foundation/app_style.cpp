#include "velmora/ui/foundation/app_style.h"

#include <QProxyStyle>

namespace velmora::ui {
namespace {

class AppStyle final : public QProxyStyle
{
public:
    explicit AppStyle(QStyle* base)
        : QProxyStyle(base)
    {}

    int styleHint(StyleHint hint,
                  const QStyleOption* option,
                  const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

QStyle* make_app_style(QStyle* base)
{
    return new AppStyle(base);
}

} // namespace velmora::ui
