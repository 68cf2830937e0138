#include "velmora/ui/foundation/file_chooser_icons.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>

namespace velmora::ui {

namespace {

class NameOnlyFileIcons final : public QFileIconProvider
{
public:
    QIcon icon(const QFileInfo& info) const override
    {
        // A folder is told by its kind in the file system, without reading anything in it.
        if (info.isDir()) {
            return QFileIconProvider::icon(info);
        }
        const QMimeType kind = by_name(info);
        QIcon themed = QIcon::fromTheme(kind.iconName());
        if (themed.isNull()) {
            themed = QIcon::fromTheme(kind.genericIconName());
        }
        return themed.isNull() ? QFileIconProvider::icon(QAbstractFileIconProvider::File) : themed;
    }

    QString type(const QFileInfo& info) const override
    {
        if (info.isDir()) {
            return QFileIconProvider::type(info);
        }
        const QMimeType kind = by_name(info);
        if (!kind.isDefault()) {
            return kind.comment().isEmpty() ? kind.name() : kind.comment();
        }
        // A name that tells nothing: what Qt's chooser itself calls such a file.
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QCoreApplication::translate("QFileDialog", "File")
                                : QCoreApplication::translate("QFileDialog", "%1 File").arg(suffix);
    }

private:
    static QMimeType by_name(const QFileInfo& info)
    {
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }
};

} // namespace

QAbstractFileIconProvider& name_only_file_icons()
{
    static auto* icons = new NameOnlyFileIcons;
    return *icons;
}

} // namespace velmora::ui
