#include "velmora/ui/employees/mobile_activation_dialog.h"

#include <memory>

#include <qrencode.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

constexpr int kModulePixels = 7;
constexpr int kQuietModules = 3;

QLabel* selectable_line(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("monospace")});
    label->setFont(font);
    return label;
}

} // namespace

QImage render_qr_code(const std::string& text)
{
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M),
                                                               &QRcode_free);
    if (!code) {
        return {};
    }
    const int side = (code->width + 2 * kQuietModules) * kModulePixels;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each byte says whether the module is dark.
            if ((code->data[y * code->width + x] & 1) != 0) {
                painter.fillRect((x + kQuietModules) * kModulePixels,
                                 (y + kQuietModules) * kModulePixels,
                                 kModulePixels,
                                 kModulePixels,
                                 Qt::black);
            }
        }
    }
    return image;
}

MobileActivationCodeDialog::MobileActivationCodeDialog(const application::IssuedMobileActivationCode& code,
                                                       const std::string& employee_code,
                                                       QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("mobileActivationCodeDialog"));
    setModal(true);
    setWindowTitle(QStringLiteral("Activación de cuenta móvil"));
    setMinimumWidth(470);

    const QString company = QString::fromStdString(code.company_code);
    const QString employee = QString::fromStdString(employee_code);
    const QString secret = QString::fromStdString(code.activation_code);
    const QString expires = QString::fromStdString(code.expires_at);

    auto* root = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Escanee este QR desde la app VANTOREL"), this);
    heading->setObjectName(QStringLiteral("mobileActivationHeading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    // Its size and weight come from the stylesheets, so it grows with the zoom like the text under it.
    root->addWidget(heading);
    auto* help = new QLabel(
        QStringLiteral(
            "El QR completa empresa, empleado y código de seguridad. También se pueden escribir manualmente."),
        this);
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignCenter);
    root->addWidget(help);

    m_qr = new QLabel(this);
    m_qr->setObjectName(QStringLiteral("mobileActivationQr"));
    m_qr->setAlignment(Qt::AlignCenter);
    m_qr->setAccessibleName(QStringLiteral("Código QR de activación móvil"));
    m_qr->setPixmap(QPixmap::fromImage(render_qr_code(application::mobile_activation_qr_text(code, employee_code))));
    // A phone needs the finder squares and the quiet zone: the layout may never give the code less than its size.
    m_qr->setMinimumSize(m_qr->pixmap().size());
    m_qr->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    root->addWidget(m_qr);

    const QString company_line = QStringLiteral("Empresa: ") + company;
    const QString employee_line = QStringLiteral("Empleado: ") + employee;
    const QString secret_line = QStringLiteral("Código de seguridad: ") + secret;
    for (const QString& line : {company_line, employee_line, secret_line, QStringLiteral("Vence: ") + expires}) {
        root->addWidget(selectable_line(line, this));
    }
    m_manual_text = company_line + QLatin1Char('\n') + employee_line + QLatin1Char('\n') + secret_line;

    auto* warning = new QLabel(QStringLiteral("Es de un solo uso y se muestra completo solo ahora. Compártalo "
                                              "únicamente con el empleado correspondiente."),
                               this);
    warning->setWordWrap(true);
    root->addWidget(warning);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_copy = new QPushButton(QStringLiteral("Copiar datos manuales"), this);
    m_copy->setObjectName(QStringLiteral("mobileActivationCopyButton"));
    m_copy->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("dialogCancelButton"));
    close->setDefault(true);
    buttons->addWidget(m_copy);
    buttons->addWidget(close);
    root->addLayout(buttons);
    connect(m_copy, &QPushButton::clicked, this, [this] { copy_manual_data(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Opened after the window's last stylesheet pass: the dialog fits its own buttons, "Cerrar" drawn semi-bold.
    fit_buttons_when_shown(*this);
}

void MobileActivationCodeDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fit_height_to_width();
}

void MobileActivationCodeDialog::setVisible(bool visible)
{
    // Before the window exists, so the first frame is already laid out at the height the text needs.
    if (visible && !isVisible()) {
        ensurePolished();
        fit_height_to_width();
    }
    QDialog::setVisible(visible);
}

void MobileActivationCodeDialog::fit_height_to_width()
{
    // The layout's own minimum counts wrapped text at its narrowest guess; at a large zoom the lines then run over
    // the code. The height the text really takes at this width is the least the dialog may have.
    if (layout() == nullptr) {
        return;
    }
    layout()->invalidate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > 0 && needed != minimumHeight()) {
        setMinimumHeight(needed);
    }
    if (height() < needed) {
        resize(width(), needed);
    }
}

void MobileActivationCodeDialog::copy_manual_data()
{
    QGuiApplication::clipboard()->setText(m_manual_text);
}

void MobileActivationCodeDialog::done(int result)
{
    // The code must not outlive the dialog, but only our own text is taken off the clipboard.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->text() == m_manual_text) {
        clipboard->clear();
    }
    QDialog::done(result);
}

} // namespace velmora::ui
