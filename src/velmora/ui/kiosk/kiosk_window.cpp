/*
 * Runs the attendance station's window: it shows a QR challenge, reads the phone's answer from the
 * camera in parts, has the client check it and shows the outcome. Timers drive the work on the
 * window's side, while calls to the client run as jobs in m_scope whose results come back to the
 * two handlers set in the constructor. A complete answer pauses the scan and stops the challenge
 * timer; m_result_timer then ends the result and starts a new challenge. A separate poll shows
 * markings confirmed elsewhere, using m_last_confirmation_sequence to avoid repeats. Closing sets
 * m_closing first, and late results are then ignored.
 */
#include "velmora/ui/kiosk/kiosk_window.h"

#include <algorithm>
#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/errors.h"
#include "velmora/support/clock.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"

namespace velmora::ui {
namespace {

constexpr std::string_view kLogger = "velmora.kiosk";
constexpr const char* kOwner = "kiosk_window";
// Job names do two things: is_running uses them to prevent overlapping jobs, and the result
// handlers use them to tell whose result arrived.
constexpr const char* kChallengeJob = "kiosk.challenge";
constexpr const char* kConsumeJob = "kiosk.consume";
constexpr const char* kConfirmationJob = "kiosk.confirmation";
constexpr int kJobTimeoutMs = 30000;
// The largest side the QR is drawn at; fit_pictures goes below it when the label has less room.
constexpr int kChallengeSide = 390;
// The tallest status: the rejection's two lines at 22 px with 18 px padding above and below, and room for the
// label's own margins.
constexpr int kStatusLinePixels = 22;
constexpr int kStatusPadding = 18;
// Added to both minimum heights, the banner's and the status line's.
constexpr int kStatusSlack = 8;

constexpr const char* kNormalStyle = "font-size:20px;padding:14px;background:#1e293b;color:white";
constexpr const char* kIncidentStyle = "font-size:20px;padding:14px;background:#92400e;color:white";
constexpr const char* kRejectedStyle = "font-size:22px;font-weight:800;padding:18px;background:#991b1b;color:white";
constexpr const char* kConfirmedStyle = "font-size:20px;padding:14px;background:#166534;color:white";
// Shown in place of the scan invitation while no camera opened: the station cannot read any answer then. Retry
// opens the camera again only where one is enabled; a display-only station gets one only from a new start.
constexpr const char* kNoCameraText =
    "No se detectó ninguna cámara. Conecte una cámara y pulse Reintentar conexión/cámara.";
constexpr const char* kDisplayOnlyNoCameraText =
    "No hay cámara en esta estación. Conecte una cámara, cierre esta ventana y pulse \"Escanear marcaciones QR\" en "
    "la sección \"Estacion QR\".";

// The banner's two lines (event, employee) with its padding and border: its place is kept at that height.
constexpr int kBannerLinePixels = 28;
// The padding and border repeat the numbers in kBannerStyle, as the line height does. Change them
// together, or the reserved height no longer fits the banner.
constexpr int kBannerPadding = 20;
constexpr int kBannerBorder = 3;
constexpr const char* kBannerStyle = "font-size:28px;font-weight:900;padding:20px;border:3px solid #4ade80;"
                                     "border-radius:16px;background:#14532d;color:white";

QString from_utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The default argument is evaluated at each call, so a call inside a catch block logs the
// exception being handled there.
void log_failure(const char* message, std::exception_ptr error = std::current_exception())
{
    diagnostics::log_exception(diagnostics::LogLevel::ERROR, kLogger, message, error);
}

QString no_camera_text(bool camera_enabled)
{
    return QString::fromUtf8(camera_enabled ? kNoCameraText : kDisplayOnlyNoCameraText);
}

/// The challenge's QR symbol as a picture with a four-module quiet zone, one pixel a module.
QImage qr_image(const support::QrMatrix& matrix)
{
    // The zone is added on both sides: a symbol of 21 modules gives a picture of 29 by 29 pixels,
    // and module (0, 0) lands on pixel (4, 4). Enlarging is left to fit_pictures.
    constexpr int quiet = 4;
    const int side = matrix.size + 2 * quiet;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x) {
            if (matrix.at(x, y)) {
                image.setPixel(x + quiet, y + quiet, qRgb(0, 0, 0));
            }
        }
    }
    return image;
}

} // namespace

// The order matters: the clock must exist before the assembler uses it, and the labels and timers
// before restart touches them. The handlers are connected before restart starts the first job.
KioskWindow::KioskWindow(std::shared_ptr<application::KioskStationClient> client,
                         ManagedTaskRunner& runner,
                         KioskWindowOptions options,
                         QWidget* parent)
    : QMainWindow(parent)
    , m_client(std::move(client))
    , m_scope(std::make_unique<ManagedTaskScope>(runner, QString::fromLatin1(kOwner)))
    , m_options(std::move(options))
{
    // Later code uses the clock without a null check, so a missing one is replaced here.
    if (!m_options.clock) {
        m_options.clock = std::make_shared<support::SystemClock>();
    }
    // In every mode, so closing is the same; a display-only station never gives it a frame.
    m_decoder = m_options.devices.make_decoder ? m_options.devices.make_decoder() : nullptr;
    fresh_assembler();
    build_layout();

    m_scope->connect(
        &ManagedTaskRunner::task_succeeded, this, [this](const QString& key, const QString&, const std::any& result) {
            if (m_closing) {
                return;
            }
            if (key == QLatin1String(kChallengeJob)) {
                // The cast throws unless the job returned exactly this type, so each job's return
                // type and its branch here must change together.
                show_challenge(std::any_cast<application::StationChallenge>(result));
            } else if (key == QLatin1String(kConsumeJob)) {
                // Cleared before the outcome is shown, so the confirmation poll can work again.
                m_consuming = false;
                const auto& marking = std::any_cast<const application::StationMarking&>(result);
                // The marking was received, but a failed report gets a notice instead of the green
                // banner. The result timer is started here because show_confirmation, which would
                // start it, isn't called.
                if (marking.report_projection == "FAILED") {
                    set_status(QStringLiteral("Marcación recibida con incidencia de reporte; requiere "
                                              "revisión administrativa"),
                               kIncidentStyle);
                    m_result_timer->start(m_options.timings.result_ms);
                } else {
                    show_confirmation(marking);
                }
            } else if (key == QLatin1String(kConfirmationJob)) {
                // A marking being consumed moves the baseline itself; a poll that raced it must not
                // show it a second time.
                if (m_consuming) {
                    return;
                }
                const auto& latest = std::any_cast<const std::optional<application::StationMarking>&>(result);
                // No marking yet counts as 0, so the first one that arrives later is seen as new.
                const std::int64_t sequence = latest ? latest->sequence : 0;
                // The first poll only sets the baseline, so a marking made before the window
                // opened isn't announced. If it finds 41, a later 41 shows nothing and 42 is
                // shown.
                if (!m_last_confirmation_sequence) {
                    m_last_confirmation_sequence = sequence;
                } else if (latest && sequence > *m_last_confirmation_sequence) {
                    show_confirmation(*latest);
                }
            }
        });
    m_scope->connect(
        &ManagedTaskRunner::task_failed,
        this,
        [this](const QString& key, const QString&, const application::ErrorInfo& error) {
            if (m_closing) {
                return;
            }
            // A failed confirmation poll has no branch: the screen stays as it is and the timer
            // asks again.
            if (key == QLatin1String(kChallengeJob)) {
                diagnostics::log_error(kLogger, "No fue posible generar el desafío QR: " + error.technical_detail);
                m_current_challenge.reset();
                // The kept picture goes too, not just the label's, because fit_pictures would draw
                // the old code again at the next resize.
                m_challenge_image = QImage();
                m_challenge_label->setPixmap({});
                m_challenge_label->setText(QStringLiteral("Sin conexión con el backend local"));
                set_status_text(QStringLiteral("Conexión perdida: ") + from_utf8(error.message));
            } else if (key == QLatin1String(kConsumeJob)) {
                m_consuming = false;
                diagnostics::log_warning(kLogger, "La respuesta QR fue rechazada: " + error.technical_detail);
                show_rejection(from_utf8(error.message));
            }
        });

    // Fills the clock at once instead of leaving it blank for the first second.
    tick_clock();
    m_clock_timer->start();
    m_confirmation_timer->start();
    // Starts the camera and challenge timers and asks for the first challenge.
    restart();
}

// Covers a window destroyed without being closed. After closeEvent these calls come a second time,
// so shutdown and the decoder's close have to bear being repeated.
KioskWindow::~KioskWindow()
{
    m_closing = true;
    m_scope->shutdown();
    if (m_decoder) {
        m_decoder->close();
    }
}

// Creates the widgets and the timers, but starts no timer. It needs the options, since they decide
// the texts, the intervals and whether there is a camera label.
void KioskWindow::build_layout()
{
    setWindowTitle(QStringLiteral("Estación de asistencia"));
    resize(1100, 760);
    setMinimumSize(900, 620);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("kioskStation"));
    auto* layout = new QVBoxLayout(central);
    const auto centred_label = [central](const QString& text, const char* name, const char* style) {
        auto* label = new QLabel(text, central);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        // Names come from outside this window, and plain text keeps a "<" in them from being read
        // as markup.
        label->setTextFormat(Qt::PlainText);
        if (style != nullptr) {
            label->setStyleSheet(QString::fromLatin1(style));
        }
        return label;
    };
    m_headline = centred_label(
        kiosk_shown_text(m_options.company_name.toStdString()), "kioskCompanyName", "font-size:32px;font-weight:800");
    m_branch_line =
        centred_label(kiosk_shown_text(m_options.branch_name.toStdString()), "kioskBranchName", "font-size:20px");
    m_clock_label = centred_label({}, "kioskClock", "font-size:24px;font-weight:700");
    layout->addWidget(m_headline);
    layout->addWidget(m_branch_line);
    layout->addWidget(m_clock_label);

    auto* row = new QHBoxLayout();
    m_challenge_label = centred_label(QStringLiteral("Generando desafío..."), "kioskChallenge", nullptr);
    m_challenge_label->setMinimumSize(380, 380);
    row->addWidget(m_challenge_label, 1);
    // Without a camera the label isn't created and the challenge gets the whole row, so code that
    // uses m_camera_label must check for that.
    if (m_options.camera_enabled) {
        m_camera_label = centred_label(QStringLiteral("Conectando cámara..."), "kioskCamera", nullptr);
        m_camera_label->setMinimumSize(480, 380);
        row->addWidget(m_camera_label, 1);
        m_camera_label->installEventFilter(this);
    }
    // The filter lets the window see each label's own resize, which is when the pictures must be
    // scaled again.
    m_challenge_label->installEventFilter(this);
    layout->addLayout(row, 1);

    m_result_banner = centred_label({}, "kioskResultBanner", nullptr);
    m_result_banner->setWordWrap(true);
    // The style sheet isn't set yet, so the label's font isn't the one the banner will use. The
    // copy gets that size and weight for measuring.
    QFont banner_font = m_result_banner->font();
    banner_font.setPixelSize(kBannerLinePixels);
    banner_font.setBold(true);
    // With a line spacing of 33 this is 66 + 46 + 8 = 120, more than 118; with 30 it is 114, so
    // 118 holds.
    m_result_banner->setMinimumHeight(std::max(
        118, 2 * QFontMetrics(banner_font).lineSpacing() + 2 * (kBannerPadding + kBannerBorder) + kStatusSlack));
    // The banner's place is kept while it is hidden, and the status is as tall as its tallest state, so the QR and
    // the camera picture stay where they are whatever the station shows.
    QSizePolicy banner_policy = m_result_banner->sizePolicy();
    banner_policy.setRetainSizeWhenHidden(true);
    m_result_banner->setSizePolicy(banner_policy);
    m_result_banner->hide();
    layout->addWidget(m_result_banner);
    m_status_label = centred_label(QStringLiteral("Iniciando"), "kioskStatus", kNormalStyle);
    m_status_label->setWordWrap(true);
    // Measured with the rejection's font, the largest of the status styles. A line spacing of 27
    // gives 54 + 36 + 8 = 98 pixels.
    QFont status_font = m_status_label->font();
    status_font.setPixelSize(kStatusLinePixels);
    status_font.setBold(true);
    m_status_label->setMinimumHeight(2 * QFontMetrics(status_font).lineSpacing() + 2 * kStatusPadding + kStatusSlack);
    layout->addWidget(m_status_label);
    m_retry_button = new QPushButton(QStringLiteral("Reintentar conexión/cámara"), central);
    m_retry_button->setObjectName(QStringLiteral("kioskRetryButton"));
    layout->addWidget(m_retry_button);
    setCentralWidget(central);

    // The timer belongs to the window and is returned stopped. Exceptions are caught here because
    // they must not leave a slot and reach Qt's event loop; the timer itself keeps running.
    const auto make_timer = [this](int interval, bool single_shot, void (KioskWindow::*handler)()) {
        auto* timer = new QTimer(this);
        timer->setInterval(interval);
        timer->setSingleShot(single_shot);
        connect(timer, &QTimer::timeout, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (...) {
                log_failure("Error interno de la estación QR");
            }
        });
        return timer;
    };
    const auto& timings = m_options.timings;
    m_clock_timer = make_timer(1000, false, &KioskWindow::tick_clock);
    m_camera_timer = make_timer(timings.camera_ms, false, &KioskWindow::read_camera);
    m_challenge_timer = make_timer(timings.challenge_ms, false, &KioskWindow::refresh_challenge);
    // The only single-shot timer: each result starts it, and it ends that result once.
    m_result_timer = make_timer(timings.result_ms, true, &KioskWindow::finish_result_cycle);
    m_confirmation_timer = make_timer(timings.confirmation_ms, false, &KioskWindow::poll_confirmation);
    connect(m_retry_button, &QPushButton::clicked, this, [this] {
        try {
            restart();
        } catch (...) {
            log_failure("Error interno de la estación QR");
        }
    });
}

// Monotonic time, so setting the computer's clock neither lengthens nor cuts short a pause or
// cooldown.
double KioskWindow::now_seconds() const
{
    return support::monotonic_seconds(m_options.clock->monotonic_now());
}

// The pause ends exactly at the stored moment, and 0 there means no pause.
bool KioskWindow::scan_paused() const
{
    return now_seconds() < m_scan_paused_until;
}

void KioskWindow::pause_scan()
{
    m_scan_paused_until = now_seconds() + m_options.timings.scan_pause_seconds;
}

// Throws away the parts collected so far. The function given to the assembler holds its own share
// of the clock, so it doesn't depend on the window.
void KioskWindow::fresh_assembler()
{
    auto clock = m_options.clock ? m_options.clock : std::make_shared<support::SystemClock>();
    m_assembler = std::make_unique<domain::QrFrameAssembler>(m_options.timings.assembler_ttl_seconds,
                                                             [clock] { return clock->monotonic_now(); });
}

// Sets the text and the colours. Use set_status_text to change the words and keep the colours of
// the present state.
void KioskWindow::set_status(const QString& text, const char* style)
{
    m_status_label->setText(text);
    m_status_label->setStyleSheet(QString::fromLatin1(style));
}

void KioskWindow::set_status_text(const QString& text)
{
    m_status_label->setText(text);
}

void KioskWindow::beep()
{
    if (m_options.beep) {
        m_options.beep();
    } else {
        QApplication::beep();
    }
}

// Used for the first start and for Retry. It lets go of the old camera, forgets collected parts
// and the pause, opens the camera again where one is enabled and asks for a new challenge.
void KioskWindow::restart()
{
    if (m_closing) {
        return;
    }
    try {
        m_camera_missing = false;
        m_camera_timer->stop();
        if (m_capture) {
            // Moved out first, so m_capture is already empty if release throws and the old camera
            // isn't used again.
            auto capture = std::move(m_capture);
            capture->release();
        }
        fresh_assembler();
        m_scan_paused_until = 0;
        if (m_options.camera_enabled) {
            m_capture = m_options.devices.open_camera ? m_options.devices.open_camera(m_options.camera_index) : nullptr;
            // A camera that can't be created and one that doesn't open count the same.
            m_camera_missing = !m_capture || !m_capture->is_open();
            if (m_camera_missing) {
                // Dropped so that a later resize doesn't bring the last picture back over the
                // message.
                m_camera_frame = QImage();
                m_camera_label->setPixmap({});
                m_camera_label->setText(QStringLiteral("Cámara desconectada. Pulse Reintentar."));
            }
            // Started even without a camera; read_camera then returns at once on each tick.
            m_camera_timer->start(m_options.timings.camera_ms);
        } else {
            // Asked once: a camera connected later is not read by this station, as Retry opens none here.
            if (!m_no_camera_listed) {
                // With no way to ask, the answer is false and the station doesn't report a missing
                // camera.
                m_no_camera_listed = m_options.devices.camera_listed && !m_options.devices.camera_listed();
            }
            m_camera_missing = *m_no_camera_listed;
        }
        if (m_camera_missing) {
            set_status(no_camera_text(m_options.camera_enabled), kIncidentStyle);
        }
        m_challenge_timer->start(m_options.timings.challenge_ms);
        // Asked for now, since the timer would bring the first one only after a full interval. The
        // pause was cleared above, or this call would do nothing.
        refresh_challenge();
    } catch (...) {
        log_failure("No fue posible reiniciar la cámara QR");
        // The exception may have come before the check above, so the state is worked out here.
        // show_challenge needs it to choose between the missing-camera text and the scan
        // invitation.
        m_camera_missing = m_camera_missing || (m_options.camera_enabled && (!m_capture || !m_capture->is_open()));
        set_status_text(QStringLiteral("No fue posible iniciar la cámara. Puede reintentar sin cerrar el programa."));
    }
}

// Does nothing during a pause, so the code doesn't change under a result, nor while an earlier
// request runs. The repeating timer makes up for a skipped call.
void KioskWindow::refresh_challenge()
{
    if (m_closing || scan_paused() || m_scope->is_running(QString::fromLatin1(kChallengeJob))) {
        return;
    }
    // The job holds its own share of the client and never touches the window. The other jobs do
    // the same.
    auto client = m_client;
    (void)m_scope->start(
        QString::fromLatin1(kChallengeJob),
        QStringLiteral("kiosk"),
        [client](TaskContext&) -> std::any { return client->create_challenge(); },
        kJobTimeoutMs);
}

// Encoding can throw, and the catch then leaves the same empty challenge as a failed request, so
// no old code stays on screen.
void KioskWindow::show_challenge(const application::StationChallenge& challenge)
{
    try {
        m_current_challenge = challenge;
        m_challenge_image = qr_image(m_options.devices.encode_qr(challenge.qr_text));
        fit_pictures();
        // A result cycle that began while the challenge was being made keeps its own status.
        if (m_camera_missing) {
            set_status(no_camera_text(m_options.camera_enabled), kIncidentStyle);
        } else if (!scan_paused()) {
            set_status(QStringLiteral("Escanee el desafío con la aplicación móvil"), kNormalStyle);
        }
    } catch (const std::exception& error) {
        log_failure("No fue posible generar el desafío QR");
        m_current_challenge.reset();
        m_challenge_image = QImage();
        m_challenge_label->setPixmap({});
        m_challenge_label->setText(QStringLiteral("Sin conexión con el backend local"));
        set_status_text(QStringLiteral("Conexión perdida: ") + QString::fromUtf8(error.what()));
    }
}

bool KioskWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == m_challenge_label || watched == m_camera_label)) {
        fit_pictures();
    }
    // The event is only observed: it still goes on to the label, which needs it to resize.
    return QMainWindow::eventFilter(watched, event);
}

void KioskWindow::fit_pictures()
{
    // Both follow their labels' sizes, so no state of the station can crop the QR's quiet zone or leave an older,
    // smaller camera picture behind.
    if (!m_challenge_image.isNull()) {
        // Before the first layout the label's size means nothing; its resize draws the code again.
        const QSize room = m_challenge_label->contentsRect().size();
        // The shorter side decides: a room of 600 by 350 gives 350, and one of 800 by 700 is held
        // to 390.
        const int side =
            m_challenge_label->isVisible() ? std::min({kChallengeSide, room.width(), room.height()}) : kChallengeSide;
        m_challenge_label->setPixmap(QPixmap::fromImage(scale_qr_image(m_challenge_image, side)));
    }
    if (m_camera_label != nullptr && !m_camera_frame.isNull()) {
        m_camera_label->setPixmap(QPixmap::fromImage(
            m_camera_frame.scaled(m_camera_label->contentsRect().size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
    }
}

// Takes one frame per tick through the stages: read, show, decode, assemble, hand over. Each stage
// can end the tick, and the next tick starts with a new frame.
void KioskWindow::read_camera()
{
    // The scan also waits while an answer is checked (in a job, so the ticks go on) and its result shows: a part read
    // then would go into the assembler that the end of the result cycle replaces, and its answer could never complete.
    if (m_closing || scan_paused() || m_consuming || m_result_timer->isActive() || !m_capture ||
        !m_capture->is_open()) {
        return;
    }
    std::optional<support::VideoFrame> frame;
    try {
        frame = m_capture->read();
    } catch (...) {
        log_failure("La cámara produjo una excepción al leer");
        // Stopped so that a camera that throws isn't read again on every tick; Retry starts the
        // timer again. A missing or empty frame, below, leaves it running.
        m_camera_timer->stop();
        set_status_text(QStringLiteral("La cámara dejó de responder. Pulse Reintentar."));
        return;
    }
    if (!frame || frame->empty()) {
        set_status_text(QStringLiteral("No se reciben imágenes de la cámara"));
        return;
    }
    std::string text;
    try {
        // QImage only points into the frame's bytes, three per pixel, and the frame ends with this
        // call. The copy gives m_camera_frame its own pixels for later resizes.
        m_camera_frame =
            QImage(frame->bgr.data(), frame->width, frame->height, frame->width * 3, QImage::Format_BGR888).copy();
        fit_pictures();
        text = m_decoder ? m_decoder->poll(*frame) : std::string();
    } catch (...) {
        log_failure("No fue posible procesar un cuadro de cámara");
        return;
    }
    // The usual case: no code in this frame.
    if (text.empty()) {
        return;
    }
    domain::QrFrameProgress progress;
    try {
        // Text the assembler doesn't accept throws; its message is shown and scanning goes on.
        progress = m_assembler->add(text);
    } catch (const std::exception& error) {
        set_status_text(QString::fromUtf8(error.what()));
        return;
    }
    if (!progress.text) {
        // Each part starts the wait again, so the challenge isn't replaced in the middle of an
        // answer while parts keep coming within this interval.
        m_challenge_timer->start(m_options.timings.partial_challenge_ms);
        const QString status = QStringLiteral("Leyendo respuesta del celular · %1 de %2 piezas guardadas")
                                   .arg(progress.received)
                                   .arg(progress.total);
        set_status_text(status);
        diagnostics::log_info(kLogger, status.toStdString());
        return;
    }
    const double now = now_seconds();
    // Drops an answer completed too soon after the last one, such as the same code still held up.
    // With a cooldown of 3 seconds and an answer at 100, others are ignored until 103.
    if (now < m_cooldown_until) {
        return;
    }
    m_cooldown_until = now + m_options.timings.cooldown_seconds;
    m_scan_paused_until = now + m_options.timings.scan_pause_seconds;
    fresh_assembler();
    // The challenge stays as it is while its answer is checked; finish_result_cycle starts the
    // timer again.
    m_challenge_timer->stop();
    consume(*progress.text);
}

void KioskWindow::consume(const std::string& text)
{
    auto client = m_client;
    const auto started = m_scope->start(
        QString::fromLatin1(kConsumeJob),
        QStringLiteral("kiosk"),
        [client, text](TaskContext&) -> std::any { return client->consume_response(text); },
        kJobTimeoutMs);
    // Set only if the job started, since just its result handlers clear it again. If it didn't
    // start, no result will come, so the rejection is shown here and its timer brings the station
    // back to scanning.
    m_consuming = started.has_value();
    if (!started) {
        show_rejection(QStringLiteral("La estación está ocupada; vuelva a mostrar el código."));
    }
}

// Sets no pause of its own: the running result timer already holds the scan back.
void KioskWindow::show_rejection(const QString& message)
{
    beep();
    set_status(QStringLiteral("ADVERTENCIA · Marcación rechazada\n") + message, kRejectedStyle);
    m_result_timer->start(m_options.timings.result_ms);
}

// Shows a marking that came from this station's own answer or from the poll. The poll hasn't
// paused anything, so the pause and the stopped challenge timer are set here for both.
void KioskWindow::show_confirmation(const application::StationMarking& marking)
{
    // Moves the baseline so the next poll doesn't show this marking again. A sequence of 0 leaves
    // it as it was.
    if (marking.sequence > 0) {
        m_last_confirmation_sequence = marking.sequence;
    }
    pause_scan();
    m_challenge_timer->stop();
    m_result_banner->setText(QStringLiteral("✓  ") + kiosk_event_label(marking.event_type) + QStringLiteral("\n") +
                             kiosk_employee_label(marking));
    m_result_banner->setStyleSheet(QString::fromLatin1(kBannerStyle));
    m_result_banner->show();
    set_status(QStringLiteral("Marcación confirmada por el computador"), kConfirmedStyle);
    beep();
    // Starting a running timer begins its interval again, so a newer result gets its full time.
    m_result_timer->start(m_options.timings.result_ms);
}

// Waits while an answer is being checked, as that marking is shown by its own handler, and never
// has two polls running.
void KioskWindow::poll_confirmation()
{
    if (m_closing || m_consuming || m_scope->is_running(QString::fromLatin1(kConfirmationJob))) {
        return;
    }
    auto client = m_client;
    (void)m_scope->start(
        QString::fromLatin1(kConfirmationJob),
        QStringLiteral("kiosk"),
        [client](TaskContext&) -> std::any { return client->latest_confirmation(); },
        kJobTimeoutMs);
}

// Returns the station to scanning after any result. The pause must be cleared before
// refresh_challenge, which would otherwise return without asking for a new code.
void KioskWindow::finish_result_cycle()
{
    if (m_closing) {
        return;
    }
    m_scan_paused_until = 0;
    fresh_assembler();
    m_result_banner->hide();
    refresh_challenge();
    m_challenge_timer->start(m_options.timings.challenge_ms);
}

void KioskWindow::tick_clock()
{
    // Local wall time, for display only; pauses are measured by now_seconds.
    const domain::LocalDateTime now = m_options.clock->local_now();
    const QDateTime shown(QDate(now.date.year, now.date.month, now.date.day), QTime(now.hour, now.minute, now.second));
    m_clock_label->setText(shown.toString(QStringLiteral("yyyy-MM-dd  HH:mm:ss")));
}

// Stops the sources of new work first, then lets go of the camera and decoder, then ends the jobs,
// and closes the client last because those jobs use it. The camera and the client each have their
// own try, so a failure in one doesn't keep the rest from closing.
void KioskWindow::closeEvent(QCloseEvent* event)
{
    m_closing = true;
    for (QTimer* timer : {m_camera_timer, m_challenge_timer, m_result_timer, m_confirmation_timer}) {
        timer->stop();
    }
    try {
        if (m_capture) {
            m_capture->release();
        }
    } catch (...) {
        log_failure("No fue posible liberar la cámara QR");
    }
    // Outside the try, so the camera object goes even when release throws.
    m_capture.reset();
    if (m_decoder) {
        m_decoder->close();
    }
    m_scope->shutdown();
    try {
        m_client->close();
    } catch (...) {
        log_failure("No fue posible cerrar el cliente QR");
    }
    event->accept();
}

} // namespace velmora::ui
