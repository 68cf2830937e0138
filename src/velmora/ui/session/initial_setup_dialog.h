#pragma once

#include <QDialog>
#include <QString>

#include "velmora/ui/common/recovery_email.h"

class QCheckBox;
class QFormLayout;
class QLineEdit;

namespace velmora::ui {

class UiPrompts;

/// What the first administrator is created with.
struct InitialSetupValues
{
    /// Trimmed and lower-cased.
    QString username;
    /// Trimmed.
    QString full_name;
    /// Trimmed and lower-cased.
    QString recovery_email;
    /// Exactly as typed.
    QString password;

    bool operator==(const InitialSetupValues&) const = default;
};

/// The form that creates the installation's first administrator. It only collects and checks the values; Save
/// accepts once every check passes, a failed check is a warning "Configuración inicial" and the form stays open.
/// It keeps what was typed between runs.
class InitialSetupDialog : public QDialog
{
    Q_OBJECT

public:
    explicit InitialSetupDialog(UiPrompts& prompts, QWidget* parent = nullptr);

    /// The normalised values, at any time.
    InitialSetupValues values() const;

    /// Runs the checks of Save; accepts when they all pass.
    void save();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void set_passwords_visible(bool visible);
    /// Labels above their fields once the label column would take the fields' room (a large zoom).
    void place_labels();

    UiPrompts& m_prompts;
    QLineEdit* m_username;
    QLineEdit* m_full_name;
    QLineEdit* m_recovery_email;
    QLineEdit* m_password;
    QLineEdit* m_confirmation;
    QCheckBox* m_show_password;
    QFormLayout* m_form;
};

} // namespace velmora::ui
