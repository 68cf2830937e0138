#include "zoom_follow.h"

#include <cstdlib>
#include <map>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QPixmap>
#include <QSize>
#include <QWidget>

namespace velmora::ui_shot {
namespace {

// The sizes one widget holds for itself, by what they are.
std::map<QString, QSize> held_sizes(const QWidget& widget)
{
    std::map<QString, QSize> sizes;
    if (widget.minimumSize() == widget.maximumSize()) {
        sizes.emplace(QStringLiteral("tamaño fijo"), widget.size());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); button && !button->icon().isNull()) {
        sizes.emplace(QStringLiteral("icono"), button->iconSize());
    }
    if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget); view && view->iconSize().isValid()) {
        sizes.emplace(QStringLiteral("iconos de la vista"), view->iconSize());
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        const QPixmap picture = label->pixmap();
        if (!picture.isNull()) {
            sizes.emplace(QStringLiteral("imagen"), picture.deviceIndependentSize().toSize());
        }
    }
    return sizes;
}

// A widget's place in its window: the class and name of it and of each parent, with its rank among the siblings
// that share both, so two windows built by the same code name their widgets alike.
QString place_of(const QWidget& widget, const QWidget& window)
{
    QString place;
    const QWidget* current = &widget;
    while (current != nullptr && current != &window) {
        const QObject* parent = current->parent();
        int rank = 0;
        if (parent != nullptr) {
            for (const QObject* sibling : parent->children()) {
                if (sibling == current) {
                    break;
                }
                if (sibling->isWidgetType() && sibling->metaObject() == current->metaObject() &&
                    sibling->objectName() == current->objectName()) {
                    ++rank;
                }
            }
        }
        place.prepend(QStringLiteral("/%1[%2]#%3")
                          .arg(QString::fromLatin1(current->metaObject()->className()), current->objectName())
                          .arg(rank));
        current = current->parentWidget();
    }
    return place;
}

QString describe(const QWidget& widget)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        text = button->text();
    } else if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        text = label->text();
    }
    const QString name = widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                                       : widget.objectName();
    return text.isEmpty() ? name : QStringLiteral("%1 \"%2\"").arg(name, text.left(40));
}

bool differs(const QSize& first, const QSize& second)
{
    return std::abs(first.width() - second.width()) > 2 || std::abs(first.height() - second.height()) > 2;
}

} // namespace

QStringList compare_zoom_sizes(QWidget& live, QWidget& fresh)
{
    std::map<QString, const QWidget*> fresh_places;
    for (const QWidget* widget : fresh.findChildren<QWidget*>()) {
        if (!widget->isWindow() && widget->isVisibleTo(&fresh)) {
            fresh_places.emplace(place_of(*widget, fresh), widget);
        }
    }
    QStringList findings;
    for (const QWidget* widget : live.findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(&live)) {
            continue;
        }
        const auto twin = fresh_places.find(place_of(*widget, live));
        if (twin == fresh_places.end()) {
            continue;
        }
        const std::map<QString, QSize> wanted = held_sizes(*twin->second);
        for (const auto& [what, size] : held_sizes(*widget)) {
            const auto expected = wanted.find(what);
            if (expected != wanted.end() && differs(size, expected->second)) {
                findings << QStringLiteral("%1: %2 de %3x%4 px tras cambiar el zoom, %5x%6 px al abrir con ese zoom")
                                .arg(describe(*widget), what)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(expected->second.width())
                                .arg(expected->second.height());
            }
        }
    }
    findings.removeDuplicates();
    return findings;
}

} // namespace velmora::ui_shot
