// The employee dialog's photo: its row in the form, the file read and the preview drawn in the background.
#include <functional>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/domain/errors.h"
#include "velmora/ui/employees/employee_dialog.h"
#include "velmora/ui/employees/employee_photo_preview.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {

namespace {

// Side of the decoded preview in pixels; the frame starts from the same value and is scaled by the
// zoom.
constexpr int kPreviewSize = 72;

/// A photo file read by the job: its text, and its preview drawn off the UI thread.
struct PhotoRead
{
    QString base64;
    // A QImage because it may be drawn outside the UI thread; the QPixmap is made from it later,
    // in show_preview.
    QImage preview;
};

// Checks, reads and encodes the file and draws its preview, touching no widget; `progress` and `check` come from the
// job when there is one.
PhotoRead read_photo(const QString& path,
                     const std::function<void(int, const std::string&)>& progress,
                     const std::function<void()>& check)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        throw domain::ValueError("La imagen seleccionada ya no existe");
    }
    // Refuses an oversized file by its reported size, before any of it is loaded.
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
    // `check` throws when the job was cancelled. It runs after the read and again after drawing,
    // the two long steps, so a cancelled job stops at the next of them.
    check();
    // The read asks for one byte beyond the limit: a file of exactly the limit passes, and a
    // longer one fills the extra byte and is refused.
    if (bytes.size() > kMaxEmployeePhotoBytes) {
        throw domain::ValueError("La fotografía no puede superar 10 MB");
    }
    check_photo_file(bytes);
    QImage preview = photo_square(bytes, kPreviewSize);
    check();
    progress(100, "Fotografía preparada");
    return {QString::fromLatin1(bytes.toBase64()), std::move(preview)};
}

} // namespace

QLayout* EmployeeDialog::build_photo_row()
{
    auto* photo_row = new QHBoxLayout();
    m_photo_preview = new QLabel(QStringLiteral("Sin foto"), this);
    m_photo_preview->setObjectName(QStringLiteral("employeePhotoPreview"));
    // The frame grows with the zoom; the decoded preview is stretched to it.
    const int frame = zoom_scaled(kPreviewSize, interface_zoom());
    m_photo_preview->setFixedSize(frame, frame);
    m_photo_preview->setScaledContents(true);
    m_photo_preview->setFrameShape(QFrame::StyledPanel);
    m_photo_preview->setAlignment(Qt::AlignCenter);
    // "Sin foto" breaks into two lines where a large zoom makes it wider than the fixed preview.
    m_photo_preview->setWordWrap(true);
    m_photo_preview->setToolTip(QStringLiteral("Foto del empleado"));
    m_choose_photo = new QPushButton(QStringLiteral("Seleccionar foto"), this);
    m_choose_photo->setObjectName(QStringLiteral("employeeChoosePhotoButton"));
    m_choose_photo->setToolTip(QStringLiteral("Seleccionar imagen para el empleado"));
    // Keeps Enter for the dialog's default button, even with the focus on this one.
    m_choose_photo->setAutoDefault(false);
    m_remove_photo = new QPushButton(QStringLiteral("Quitar foto"), this);
    m_remove_photo->setObjectName(QStringLiteral("employeeRemovePhotoButton"));
    m_remove_photo->setToolTip(QStringLiteral("Eliminar foto del empleado"));
    m_remove_photo->setAutoDefault(false);
    auto* photo_buttons = new QVBoxLayout();
    photo_buttons->addWidget(m_choose_photo);
    photo_buttons->addWidget(m_remove_photo);
    photo_buttons->addStretch(1);
    photo_row->addWidget(m_photo_preview);
    photo_row->addLayout(photo_buttons);
    photo_row->addStretch(1);
    return photo_row;
}

void EmployeeDialog::show_photo(const QString& base64)
{
    // The text is stored before any decoding, so the photo is complete at once and a failed
    // preview does not lose it.
    m_photo = base64.trimmed();
    // A preview still being drawn for an earlier photo is not shown.
    m_preview_correlation.reset();
    if (m_photo.isEmpty()) {
        show_preview(QImage());
        return;
    }
    // Without a task scope the preview is decoded here, on the calling thread.
    if (!m_scope) {
        show_preview(photo_square_from_text(m_photo, kPreviewSize));
        return;
    }
    // Blank while the decoding runs: neither the earlier picture nor "Sin foto" stands for a photo
    // not yet decoded.
    m_photo_preview->setPixmap(QPixmap());
    m_photo_preview->setText(QString());
    if (!m_preview_key.isEmpty()) {
        m_scope->cancel(m_preview_key);
    }
    // Every request gets its own key, ending in "-preview-1", then "-preview-2" and so on, so a
    // late result of the cancelled job does not match the current one.
    m_preview_key = m_photo_key + QStringLiteral("-preview-") + QString::number(++m_preview_requests);
    // The job works on its own copy of the text and never touches the dialog, which lives on the
    // UI thread.
    m_preview_correlation = m_scope->start(
        m_preview_key,
        QStringLiteral("image-decode"),
        [text = m_photo](TaskContext&) -> std::any { return photo_square_from_text(text, kPreviewSize); },
        30000);
    // No correlation means no job was started and no result will come, so the label is settled
    // here.
    if (!m_preview_correlation) {
        show_preview(QImage());
    }
}

void EmployeeDialog::show_preview(const QImage& preview)
{
    if (preview.isNull()) {
        // An undecodable or refused photo is kept as it is; only the preview says there is none.
        m_photo_preview->setPixmap(QPixmap());
        m_photo_preview->setText(QStringLiteral("Sin foto"));
        return;
    }
    // A QLabel holds either text or a picture and setting one clears the other, so the picture has
    // to be set last.
    m_photo_preview->setText(QString());
    m_photo_preview->setPixmap(QPixmap::fromImage(preview));
}

void EmployeeDialog::choose_photo()
{
    // Checked before the file dialog opens, so the user is not asked for a file that
    // load_photo_file would then ignore.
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
        // Run on the spot, a failed read arrives as an exception and is shown here; for a job the
        // same errors come through task_failed. In both cases the earlier photo stays.
        try {
            const PhotoRead read = read_photo(
                path, [](int, const std::string&) {}, [] {});
            finish_photo(read.base64, read.preview);
        } catch (const std::exception& error) {
            m_prompts.critical(this, QStringLiteral("Foto"), QString::fromStdString(error.what()));
        }
        return;
    }
    if (!m_scope->active()) {
        return;
    }
    // Disabled for the length of the read. task_finished enables it again, or the test below if no
    // job was started.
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
                         // All reads share m_photo_key, so the key alone cannot tell an old run
                         // from the current one; the correlation id does.
                         if (key == m_photo_key && m_photo_correlation == id) {
                             if (const auto* read = std::any_cast<PhotoRead>(&result)) {
                                 finish_photo(read->base64, read->preview);
                             }
                         } else if (key == m_preview_key && m_preview_correlation == id) {
                             m_preview_correlation.reset();
                             // The pointer form of any_cast gives null for another type instead of
                             // throwing, and that counts as no preview.
                             const auto* preview = std::any_cast<QImage>(&result);
                             show_preview(preview != nullptr ? *preview : QImage());
                         }
                     });
    m_scope->connect(&ManagedTaskRunner::task_failed,
                     this,
                     [this](const QString& key, const QString& id, const application::ErrorInfo& error) {
                         if (key == m_photo_key && m_photo_correlation == id) {
                             m_prompts.critical(this, QStringLiteral("Foto"), QString::fromStdString(error.message));
                         } else if (key == m_preview_key && m_preview_correlation == id) {
                             // A preview that fails to decode raises no message, unlike a failed
                             // read; the label just falls back to "Sin foto".
                             m_preview_correlation.reset();
                             show_preview(QImage());
                         }
                     });
    m_scope->connect(&ManagedTaskRunner::task_finished, this, [this](const QString& key, const QString& id) {
        if (key == m_photo_key && m_photo_correlation == id) {
            // Cleared here and not in the success or failure handler, so the id still matches when
            // this signal arrives and the button is enabled after either outcome.
            m_photo_correlation.reset();
            m_choose_photo->setEnabled(true);
        }
    });
}

void EmployeeDialog::finish_photo(const QString& base64, const QImage& preview)
{
    m_photo = base64.trimmed();
    // Drops a decoding begun by show_photo: if text A is still being drawn when file B has been
    // read, A's result no longer matches and cannot replace B's preview.
    m_preview_correlation.reset();
    show_preview(preview);
}

} // namespace velmora::ui
