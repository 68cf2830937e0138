#pragma once

#include <string>

#include <QDialog>
#include <QImage>

#include "velmora/application/services/central/mobile_account_activation.h"

class QLabel;
class QPushButton;

namespace velmora::ui {

/// The QR code of a text: one symbol at error-correction level M and the smallest version that holds it, black
/// modules on white, 7 pixels a module, a quiet zone of 3 modules. A null image when the text does not fit.
QImage render_qr_code(const std::string& text);

/// Shows a just-issued activation code once: as the QR code the app scans and as lines to type by hand. The code
/// lives only as long as the dialog; the copied lines are cleared from the clipboard when it closes.
class MobileActivationCodeDialog : public QDialog
{
    Q_OBJECT

public:
    MobileActivationCodeDialog(const application::IssuedMobileActivationCode& code,
                               const std::string& employee_code,
                               QWidget* parent = nullptr);

    /// The three lines without the expiry, as "Copiar datos manuales" copies them.
    QString manual_text() const
    {
        return m_manual_text;
    }
    QLabel* qr_label() const
    {
        return m_qr;
    }
    QPushButton* copy_button() const
    {
        return m_copy;
    }

    void done(int result) override;
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void copy_manual_data();
    void fit_height_to_width();

    QString m_manual_text;
    QLabel* m_qr = nullptr;
    QPushButton* m_copy = nullptr;
};

} // namespace velmora::ui
