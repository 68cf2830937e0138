#include "velmora/ui/foundation/file_chooser_icons.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>

#include "velmora/ui/foundation/app_style.h"

namespace velmora::ui {

namespace {

// Every icon is drawn at whatever size a view of the chooser asks: its side pane's icons grow with the zoom, and
// without an icon theme Qt holds the computer's and a drive's pictures at 16 pixels only, which stayed that small
// beside the grown folders. Its other views ask for the sizes Qt holds and draw as before.
class NameOnlyFileIcons final : public QFileIconProvider
{
public:
    QIcon icon(IconType type) const override
    {
        return grown_to_asked_size(QFileIconProvider::icon(type));
    }

    QIcon icon(const QFileInfo& info) const override
    {
        return grown_to_asked_size(name_only_icon(info));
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
    QIcon name_only_icon(const QFileInfo& info) const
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
