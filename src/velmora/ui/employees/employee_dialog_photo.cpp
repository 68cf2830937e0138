// The employee dialog's photo: the preview, and the file read in the background.
#include <functional>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "velmora/domain/errors.h"
#include "velmora/ui/employees/employee_dialog.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

constexpr int kPreviewSize = 72;

std::optional<QImage> decode_photo(const QString& base64)
{
    const QByteArray text = base64.trimmed().toLatin1();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    QImage image;
    if (!image.loadFromData(*decoded)) {
        return std::nullopt;
    }
    return image;
}

// Checks, reads and encodes the file, touching no widget; `progress` and `check` come from the job when there is one.
QString read_photo(const QString& path,
                   const std::function<void(int, const std::string&)>& progress,
                   const std::function<void()>& check)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        throw domain::ValueError("La imagen seleccionada ya no existe");
    }
    if (info.size() > kMaxEmployeePhotoBytes) {
        throw domain::ValueError("La fotografía no puede superar 10 MB");
    }
    progress(20, "Leyendo fotografía");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw domain::ValueError("La imagen seleccionada ya no existe");
    }
    // Never more than the limit, even if the file grew after the check.
    const QByteArray bytes = file.read(kMaxEmployeePhotoBytes + 1);
    check();
    if (bytes.size() > kMaxEmployeePhotoBytes) {
        throw domain::ValueError("La fotografía no puede superar 10 MB");
    }
    progress(100, "Fotografía preparada");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

void EmployeeDialog::show_photo(const QString& base64)
{
    m_photo = base64.trimmed();
    const std::optional<QImage> image = decode_photo(m_photo);
    if (!image) {
        // An undecodable stored photo is kept as it is; only the preview says there is none.
        m_photo_preview->setPixmap(QPixmap());
        m_photo_preview->setText(QStringLiteral("Sin foto"));
        return;
    }
    const QSize target(kPreviewSize, kPreviewSize);
    const QImage scaled = image->scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect crop(
        (scaled.width() - kPreviewSize) / 2, (scaled.height() - kPreviewSize) / 2, kPreviewSize, kPreviewSize);
    m_photo_preview->setText(QString());
    m_photo_preview->setPixmap(QPixmap::fromImage(scaled.copy(crop)));
}

void EmployeeDialog::choose_photo()
{
    if (photo_loading()) {
        return;
    }
    const std::optional<QString> path = m_prompts.open_file_name(
        this,
        QStringLiteral("Seleccionar foto del empleado"),
        QString(),
        QStringLiteral("Imagenes (*.png *.jpg *.jpeg *.bmp *.webp);;Todos los archivos (*.*)"));
    if (!path || path->isEmpty()) {
        return;
    }
    load_photo_file(*path);
}

void EmployeeDialog::load_photo_file(const QString& path)
{
    if (photo_loading()) {
        return;
    }
    if (!m_scope) {
        try {
            finish_photo(read_photo(
                path, [](int, const std::string&) {}, [] {}));
        } catch (const std::exception& error) {
            m_prompts.critical(this, QStringLiteral("Foto"), QString::fromStdString(error.what()));
        }
        return;
    }
    if (!m_scope->active()) {
        return;
    }
    m_choose_photo->setEnabled(false);
    m_photo_correlation = m_scope->start(
        m_photo_key,
        QStringLiteral("file-read"),
        [path](TaskContext& context) -> std::any {
            return read_photo(
                path,
                [&context](int value, const std::string& message) { context.report_progress(value, message); },
                [&context] { context.raise_if_cancelled(); });
        },
        30000);
    if (!m_photo_correlation) {
        m_choose_photo->setEnabled(true);
    }
}

void EmployeeDialog::connect_photo_job()
{
    m_scope->connect(&ManagedTaskRunner::task_succeeded,
                     this,
                     [this](const QString& key, const QString& id, const std::any& result) {
                         if (key == m_photo_key && m_photo_correlation == id) {
                             if (const auto* text = std::any_cast<QString>(&result)) {
                                 finish_photo(*text);
                             }
                         }
                     });
    m_scope->connect(&ManagedTaskRunner::task_failed,
                     this,
                     [this](const QString& key, const QString& id, const application::ErrorInfo& error) {
                         if (key == m_photo_key && m_photo_correlation == id) {
                             m_prompts.critical(this, QStringLiteral("Foto"), QString::fromStdString(error.message));
                         }
                     });
    m_scope->connect(&ManagedTaskRunner::task_finished, this, [this](const QString& key, const QString& id) {
        if (key == m_photo_key && m_photo_correlation == id) {
            m_photo_correlation.reset();
            m_choose_photo->setEnabled(true);
        }
    });
}

void EmployeeDialog::finish_photo(const QString& base64)
{
    show_photo(base64);
}

} // namespace velmora::ui
