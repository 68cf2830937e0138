/*
 * Keeps an employee's photo as Base64 text and shows a small square preview of it, fed by a stored
 * text or by an image file the user picks. A picked file is checked, read and prepared before it
 * replaces the held text; a text handed in is held at once and only its preview is worked out.
 * With a task runner this work runs as jobs whose results come back through the scope's signals;
 * without one the same functions run inline. A job's result is applied only while its correlation
 * id is still the remembered one.
 */
#include "velmora/ui/employees/employee_photo_panel.h"

#include <filesystem>
#include <functional>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "velmora/application/services/people/employee_service.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/employees/employee_photo_preview.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {

namespace {

// Side in pixels at which previews are decoded. The label starts from the same number and grows
// with the zoom, so a larger frame stretches these 72 pixels.
constexpr int kPreviewSize = 72;

/// A photo file read by the job: its text, and its preview drawn off the UI thread.
struct PhotoRead
{
    // Base64 of what `prepare_photo_file` returned, which need not be the bytes on disk.
    QString base64;
    // A QImage, since a QPixmap belongs to the UI thread and this is built in a job.
    QImage preview;
};

// Checks, reads, decodes and re-encodes the file and draws its preview, touching no widget; `progress` and `check` come
// from the job when there is one.
PhotoRead read_photo(const QString& path,
                     const application::EmployeeService* employees,
                     const std::function<void(int, const std::string&)>& progress,
                     const std::function<void()>& check)
{
    // Before any descriptor of ours is opened on it: closing one on the live database drops SQLite's locks.
    if (employees != nullptr) {
        employees->check_chosen_photo(std::filesystem::path(path.toStdString()));
    }
    const QFileInfo info(path);
    if (!info.isFile()) {
        throw domain::ValueError("La imagen seleccionada ya no existe");
    }
    // Refused by its reported size, before it is opened; exactly 10485760 bytes still pass.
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
    // A cancelled job leaves here by exception, before the costly decoding.
    check();
    // The one extra byte asked for tells too large from just full: a file that grew past the limit
    // yields 10485761 bytes here and is refused.
    if (bytes.size() > kMaxEmployeePhotoBytes) {
        throw domain::ValueError("La fotografía no puede superar 10 MB");
    }
    // Decoded once, within bounds; what is held (and stored) is a copy every reader shows cheaply.
    const QByteArray stored = prepare_photo_file(bytes);
    check();
    // Drawn from the prepared copy, so it shows what will be held. A null image does not fail the
    // read; the label then says "Sin foto".
    QImage preview = photo_square(stored, kPreviewSize);
    progress(100, "Fotografía preparada");
    return {QString::fromLatin1(stored.toBase64()), std::move(preview)};
}

} // namespace

// `m_scope` exists only with a runner, and the other methods test it to choose between a job and
// inline work. `prompts` and `employees` are not owned and must outlive the panel and its jobs.
EmployeePhotoPanel::EmployeePhotoPanel(UiPrompts& prompts,
                                       ManagedTaskRunner* runner,
                                       QWidget* host,
                                       const application::EmployeeService* employees)
    : QObject(host)
    , m_host(host)
    , m_prompts(prompts)
    , m_employees(employees)
{
    // The UUID keeps the keys of two panels on one runner apart.
    m_photo_key = QStringLiteral("employee-photo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*runner, m_photo_key);
    }

    m_row = new QHBoxLayout();
    m_preview = new QLabel(QStringLiteral("Sin foto"), m_host);
    m_preview->setObjectName(QStringLiteral("employeePhotoPreview"));
    // The frame grows with the zoom; the decoded preview is stretched to it.
    const int frame = zoom_scaled(kPreviewSize, interface_zoom());
    m_preview->setFixedSize(frame, frame);
    m_preview->setScaledContents(true);
    m_preview->setFrameShape(QFrame::StyledPanel);
    m_preview->setAlignment(Qt::AlignCenter);
    // "Sin foto" breaks into two lines where a large zoom makes it wider than the fixed preview.
    m_preview->setWordWrap(true);
    m_preview->setToolTip(QStringLiteral("Foto del empleado"));
    m_choose = new QPushButton(QStringLiteral("Seleccionar foto"), m_host);
    m_choose->setObjectName(QStringLiteral("employeeChoosePhotoButton"));
    m_choose->setToolTip(QStringLiteral("Seleccionar imagen para el empleado"));
    // An auto-default button in a dialog can be pressed by Enter; this keeps Enter in a form field
    // from opening the file chooser.
    m_choose->setAutoDefault(false);
    m_remove = new QPushButton(QStringLiteral("Quitar foto"), m_host);
    m_remove->setObjectName(QStringLiteral("employeeRemovePhotoButton"));
    m_remove->setToolTip(QStringLiteral("Eliminar foto del empleado"));
    m_remove->setAutoDefault(false);
    auto* photo_buttons = new QVBoxLayout();
    photo_buttons->addWidget(m_choose);
    photo_buttons->addWidget(m_remove);
    photo_buttons->addStretch(1);
    m_row->addWidget(m_preview);
    m_row->addLayout(photo_buttons);
    m_row->addStretch(1);

    if (m_scope) {
        connect_jobs();
    }
    connect(m_choose, &QPushButton::clicked, this, [this] { choose_photo(); });
    // Removing is showing an empty text, which also forgets a pending preview.
    connect(m_remove, &QPushButton::clicked, this, [this] { show_photo(QString()); });
}

// Defined here because `unique_ptr` needs the complete ManagedTaskScope, which the header only
// declares.
EmployeePhotoPanel::~EmployeePhotoPanel() = default;

// The text is held before any decoding, so `photo()` is current even while the preview is pending
// or when it fails. Blank text means no photo.
void EmployeePhotoPanel::show_photo(const QString& base64)
{
    m_photo = base64.trimmed();
    // A preview still being drawn for an earlier photo is not shown.
    m_preview_correlation.reset();
    if (m_photo.isEmpty()) {
        show_preview(QImage());
        return;
    }
    if (!m_scope) {
        show_preview(photo_square_from_text(m_photo, kPreviewSize));
        return;
    }
    // Blank while the job runs: the old picture no longer fits the held text, and "Sin foto" would
    // be untrue.
    m_preview->setPixmap(QPixmap());
    m_preview->setText(QString());
    if (!m_preview_key.isEmpty()) {
        m_scope->cancel(m_preview_key);
    }
    m_preview_key = m_photo_key + QStringLiteral("-preview-") + QString::number(++m_preview_requests);
    // The job works on its own copy of the text, so `m_photo` may change meanwhile.
    m_preview_correlation = m_scope->start(
        m_preview_key,
        QStringLiteral("image-decode"),
        [text = m_photo](TaskContext&) -> std::any { return photo_square_from_text(text, kPreviewSize); },
        30000);
    // Without an id no later result can be matched, so the blank label is settled here.
    if (!m_preview_correlation) {
        show_preview(QImage());
    }
}

void EmployeePhotoPanel::show_preview(const QImage& preview)
{
    if (preview.isNull()) {
        // An undecodable or refused photo is kept as it is; only the preview says there is none.
        m_preview->setPixmap(QPixmap());
        m_preview->setText(QStringLiteral("Sin foto"));
        return;
    }
    // QLabel drops its pixmap when a text is set, so the text is emptied first.
    m_preview->setText(QString());
    m_preview->setPixmap(QPixmap::fromImage(preview));
}

void EmployeePhotoPanel::choose_photo()
{
    if (loading()) {
        return;
    }
    const std::optional<QString> path = m_prompts.open_file_name(
        m_host,
        QStringLiteral("Seleccionar foto del empleado"),
        QString(),
        QStringLiteral("Imagenes (*.png *.jpg *.jpeg *.bmp *.webp);;Todos los archivos (*.*)"));
    if (!path || path->isEmpty()) {
        return;
    }
    load_photo_file(*path);
}

// The held photo stays until a read succeeds, so a refused file changes nothing. `loading()` is
// tested here too, since callers can arrive without passing `choose_photo`.
void EmployeePhotoPanel::load_photo_file(const QString& path)
{
    if (loading()) {
        return;
    }
    if (!m_scope) {
        try {
            const PhotoRead read = read_photo(
                path, m_employees, [](int, const std::string&) {}, [] {});
            finish_photo(read.base64, read.preview);
        } catch (const std::exception& error) {
            m_prompts.critical(m_host, QStringLiteral("Foto"), QString::fromStdString(error.what()));
        }
        return;
    }
    if (!m_scope->active()) {
        return;
    }
    // Enabled again by `task_finished`, or just below when no job started.
    m_choose->setEnabled(false);
    m_photo_correlation = m_scope->start(
        m_photo_key,
        QStringLiteral("file-read"),
        [path, employees = m_employees](TaskContext& context) -> std::any {
            return read_photo(
                path,
                employees,
                [&context](int value, const std::string& message) { context.report_progress(value, message); },
                [&context] { context.raise_if_cancelled(); });
        },
        30000);
    if (!m_photo_correlation) {
        m_choose->setEnabled(true);
    }
}

// The key tells the file read from a preview, the id tells the current job from a superseded or
// forgotten one. The read's id is cleared only by `task_finished`, so `loading()` holds until
// then; the handler relies on success or failure being signalled before it, as a result without a
// remembered id is ignored.
void EmployeePhotoPanel::connect_jobs()
{
    m_scope->connect(&ManagedTaskRunner::task_succeeded,
                     this,
                     [this](const QString& key, const QString& id, const std::any& result) {
                         if (key == m_photo_key && m_photo_correlation == id) {
                             if (const auto* read = std::any_cast<PhotoRead>(&result)) {
                                 finish_photo(read->base64, read->preview);
                             }
                         } else if (key == m_preview_key && m_preview_correlation == id) {
                             m_preview_correlation.reset();
                             const auto* preview = std::any_cast<QImage>(&result);
                             show_preview(preview != nullptr ? *preview : QImage());
                         }
                     });
    m_scope->connect(&ManagedTaskRunner::task_failed,
                     this,
                     [this](const QString& key, const QString& id, const application::ErrorInfo& error) {
                         if (key == m_photo_key && m_photo_correlation == id) {
                             m_prompts.critical(m_host, QStringLiteral("Foto"), QString::fromStdString(error.message));
                         } else if (key == m_preview_key && m_preview_correlation == id) {
                             // A failed preview raises no message, unlike a failed read: the text
                             // is still held.
                             m_preview_correlation.reset();
                             show_preview(QImage());
                         }
                     });
    m_scope->connect(&ManagedTaskRunner::task_finished, this, [this](const QString& key, const QString& id) {
        if (key == m_photo_key && m_photo_correlation == id) {
            m_photo_correlation.reset();
            m_choose->setEnabled(true);
        }
    });
}

// Text and preview arrive together, so a preview job for the earlier text is forgotten; its late
// result would paint over the new picture.
void EmployeePhotoPanel::finish_photo(const QString& base64, const QImage& preview)
{
    m_photo = base64.trimmed();
    m_preview_correlation.reset();
    show_preview(preview);
}

// Clearing both ids makes the handlers ignore a result that still arrives.
void EmployeePhotoPanel::shutdown()
{
    if (m_scope) {
        m_scope->shutdown();
    }
    m_photo_correlation.reset();
    m_preview_correlation.reset();
}

} // namespace velmora::ui
