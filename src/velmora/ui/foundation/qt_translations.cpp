/*
 * Makes Colombian Spanish the default locale, then tries each Qt catalogue on its own, so one that
 * is absent does not stop the next.
 */
#include "velmora/ui/foundation/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velmora::ui {

bool install_qt_spanish_translations(QCoreApplication& application)
{
    const QLocale spanish(QLocale::Spanish, QLocale::Colombia);
    QLocale::setDefault(spanish);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    // "qtbase" holds the widgets' texts; "qtmultimedia" the camera's. QTranslator falls back from es_CO to es.
    for (const char* catalogue : {"qtbase", "qtmultimedia"}) {
        // Parented to the application, because installing a translator does not take ownership and
        // it must outlive its use.
        auto* translator = new QTranslator(&application);
        if (translator->load(spanish, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            any = true;
        } else {
            delete translator;
        }
    }
    // True when even one of the two loaded.
    return any;
}

} // namespace velmora::ui
