/*
 * Draws the start-up splash in memory and wraps it in a window that the caller owns and has to
 * show. A QApplication must exist first, because Qt cannot create a QPixmap without one.
 */
#include "velmora/ui/session/splash.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>

namespace velmora::ui {

QString startup_splash_status()
{
    return QStringLiteral("Preparando datos...");
}

std::unique_ptr<QSplashScreen> build_startup_splash()
{
    QPixmap pixmap(kSplashWidth, kSplashHeight);
    pixmap.fill(QColor(QStringLiteral("#0B1E29")));
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);

        QFont maker(QStringLiteral("Segoe UI"), 25);
        maker.setBold(true);
        painter.setFont(maker);
        painter.setPen(QColor(QStringLiteral("#67D5E8")));
        // On the 560 by 260 pixmap these margins leave a box 492 wide and 132 high, starting at x
        // 34, y 38.
        painter.drawText(
            pixmap.rect().adjusted(34, 38, -34, -90), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VANTOREL"));

        QFont product(QStringLiteral("Segoe UI"), 14);
        product.setWeight(QFont::DemiBold);
        painter.setFont(product);
        painter.setPen(QColor(QStringLiteral("#E7F4F7")));
        painter.drawText(
            pixmap.rect().adjusted(34, 112, -34, -58), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Horalis"));
    }
    auto splash = std::make_unique<QSplashScreen>(pixmap, Qt::WindowStaysOnTopHint);
    splash->setObjectName(QStringLiteral("startupSplash"));
    splash->showMessage(startup_splash_status(), Qt::AlignBottom | Qt::AlignLeft, QColor(QStringLiteral("#C6E9EF")));
    return splash;
}

} // namespace velmora::ui
