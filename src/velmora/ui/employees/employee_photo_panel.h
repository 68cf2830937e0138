#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

class QHBoxLayout;
class QImage;
class QLabel;
class QPushButton;
class QWidget;

namespace velmora::application {
class EmployeeService;
}

namespace velmora::ui {

class ManagedTaskRunner;
class ManagedTaskScope;
class UiPrompts;

inline constexpr qint64 kMaxEmployeePhotoBytes = 10485760;

/// The photo row of the employee form: the 72-pixel preview beside "Seleccionar foto" and "Quitar foto", and the
/// photo text it holds. With a runner the chosen file is read and every preview drawn in jobs of its own scope. Its
/// widgets and boxes belong to the host, whose form lays out `row` as a nested layout.
class EmployeePhotoPanel : public QObject
{
    Q_OBJECT

public:
    /// Without a runner the file is read and the preview drawn on the spot. With `employees`, a chosen file that is
    /// the live database is refused before it is read.
    EmployeePhotoPanel(UiPrompts& prompts,
                       ManagedTaskRunner* runner,
                       QWidget* host,
                       const application::EmployeeService* employees = nullptr);
    ~EmployeePhotoPanel() override;

    /// The row for the host's form; the form takes it over.
    QHBoxLayout* row() const
    {
        return m_row;
    }

    /// The Base64 text of the photo held, empty for none: a chosen file's copy as the service stores it
    /// (`prepare_photo_file`), or a stored photo as it came.
    const QString& photo() const
    {
        return m_photo;
    }
    /// Holds a photo text, as a stored employee or a draft hands it over, and shows its preview.
    void show_photo(const QString& base64);
    /// Reads the file as the photo, in the background when there is a runner.
    void load_photo_file(const QString& path);
    bool loading() const
    {
        return m_photo_correlation.has_value();
    }
    /// A held photo text is still being decoded for the preview.
    bool preview_pending() const
    {
        return m_preview_correlation.has_value();
    }
    /// Drops a read or a preview still running; their results are never applied.
    void shutdown();

    QLabel* preview() const
    {
        return m_preview;
    }
    QPushButton* choose_button() const
    {
        return m_choose;
    }
    QPushButton* remove_button() const
    {
        return m_remove;
    }

private:
    void choose_photo();
    void connect_jobs();
    void finish_photo(const QString& base64, const QImage& preview);
    /// The 72-pixel preview, or "Sin foto" for a null image.
    void show_preview(const QImage& preview);

    QWidget* m_host;
    UiPrompts& m_prompts;
    const application::EmployeeService* m_employees;
    std::unique_ptr<ManagedTaskScope> m_scope;
    QString m_photo;
    QString m_photo_key;
    std::optional<QString> m_photo_correlation;
    /// The job drawing the preview of the held photo text; each has a key of its own so a newer one never waits.
    QString m_preview_key;
    std::optional<QString> m_preview_correlation;
    int m_preview_requests = 0;

    QHBoxLayout* m_row = nullptr;
    QLabel* m_preview = nullptr;
    QPushButton* m_choose = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace velmora::ui
