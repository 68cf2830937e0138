#include "layout_marks.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "layout_check.h"
#include "velmora/infrastructure/camera/qr_decoding.h"
#include "velmora/ui/theme/icon_contrast.h"
#include "velmora/ui/theme/ui_runtime_folder.h"

namespace velmora::ui_shot {
namespace {

const QString kChallenge = QStringLiteral(R"({"challenge_id":"c-7","nonce":"n-7","station_id":"st-1"})");

// A plain white dialog at a zoom, holding what a case plants in it.
struct Planted
{
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    QVBoxLayout* layout = new QVBoxLayout(dialog.get());

    explicit Planted(int zoom = 100)
    {
        dialog->setStyleSheet(QStringLiteral("QDialog { background: #ffffff; } QLabel { color: #000000; }"));
        dialog->setProperty("zoomPercent", zoom);
    }

    QString check(QSize size = {420, 420})
    {
        dialog->resize(size);
        dialog->show();
        QApplication::processEvents();
        return check_layout(*dialog).join(QLatin1Char('\n'));
    }
};

struct Case
{
    const char* name;
    int zoom;
    std::function<void(Planted&)> plant;
    /// Empty when the window is sound; else a text the findings must contain.
    QString expected;
};

// The text's QR code, four modules of quiet zone, `scale` pixels a module.
QPixmap qr_picture(const QString& text, int scale)
{
    const support::QrMatrix matrix = infrastructure::encode_qr_matrix(text.toStdString());
    const int side = (matrix.size + 8) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x) {
            if (matrix.at(x, y)) {
                painter.fillRect((x + 4) * scale, (y + 4) * scale, scale, scale, Qt::black);
            }
        }
    }
    return QPixmap::fromImage(image);
}

// A label showing the challenge's code, held to `height` pixels (0: its own), saying it was drawn from `said`;
// `smoothed` scales it by a fraction with smoothing, as an image scaled to fit its room.
void plant_qr(Planted& p, int height, const QString& said, bool smoothed = false)
{
    auto* label = new QLabel();
    const QPixmap code = qr_picture(kChallenge, 4);
    label->setPixmap(smoothed ? code.scaledToWidth(code.width() * 5 / 7, Qt::SmoothTransformation) : code);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("qrText", said);
    if (height > 0) {
        label->setFixedHeight(height);
    }
    p.layout->addWidget(label);
}

// A 20 px round icon filled with `colour`, as the icon provider tints them.
QIcon round_icon(const QColor& colour)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(3, 3, 14, 14));
    painter.end();
    return QIcon(pixmap);
}

// An icon-only tool button on the dark ground of a dark profile.
void plant_icon_button(Planted& p, const QColor& colour)
{
    p.dialog->setStyleSheet(QStringLiteral("QDialog { background: #1f2937; } QToolButton { border: none; }"));
    auto* button = new QToolButton();
    button->setIcon(round_icon(colour));
    button->setIconSize({20, 20});
    button->setFixedSize(32, 32);
    p.layout->addWidget(button);
}

// An icon on a dark list that scrolls, at the top of the list or below its visible part (where the dialog's white
// ground, or nothing, is in the picture).
void plant_icon_in_scrolled_list(Planted& p, const QColor& colour, bool scrolled_out)
{
    p.dialog->setStyleSheet(QStringLiteral("QDialog { background: #ffffff; } QToolButton { border: none; }"
                                           "QWidget#darkList { background: #1f2937; }"));
    auto* scroll = new QScrollArea();
    scroll->setFixedHeight(120);
    scroll->setProperty("scrollsByDesign", true);
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("darkList"));
    list->setFixedSize(300, 600);
    auto* button = new QToolButton(list);
    button->setIcon(round_icon(colour));
    button->setIconSize({20, 20});
    button->setFixedSize(32, 32);
    button->move(10, scrolled_out ? 500 : 10);
    scroll->setWidget(list);
    p.layout->addWidget(scroll);
}

// A white icon on a small blue disk in the middle of a wide white button, as the sidebar's round toggle.
void plant_icon_on_disk(Planted& p)
{
    auto* button = new QToolButton();
    button->setStyleSheet(QStringLiteral("QToolButton { background: #2563eb; border: none; border-radius: 18px; "
                                         "margin: 14px; }"));
    button->setIcon(round_icon(Qt::white));
    button->setIconSize({20, 20});
    button->setFixedSize(64, 64);
    p.layout->addWidget(button);
}

// A 48 px avatar as the dashboard draws one: a pale disc with a pale letter on it, its corners clear, on a label
// that says whether the picture is a photo.
void plant_avatar(Planted& p, bool photo)
{
    QPixmap picture(48, 48);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe5e7eb));
    painter.drawEllipse(QRectF(0, 0, 48, 48));
    painter.setPen(QColor(0xd1d5db));
    QFont font = painter.font();
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter, QStringLiteral("AR"));
    painter.end();
    auto* label = new QLabel();
    label->setPixmap(picture);
    label->setFixedSize(52, 52);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty(ui::kShowsPhotoProperty, photo);
    p.layout->addWidget(label);
}

// A map-like preview that writes its waiting note first and then draws a zone circle over the middle.
class ZonePreview final : public QWidget
{
public:
    explicit ZonePreview(bool circle_over_text)
        : m_circle_over_text(circle_over_text)
    {
        setMinimumSize(300, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xe8, 0xec, 0xef));
        painter.setPen(QColor(0x1f, 0x2d, 0x35));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Cargando mapa…"));
        const QPointF spot = m_circle_over_text ? QPointF(rect().center()) : QPointF(40, 40);
        painter.setPen(QPen(QColor(0xd9, 0x30, 0x25), 3));
        painter.setBrush(QColor(0xd9, 0x30, 0x25, 55));
        painter.drawEllipse(spot, 24, 24);
    }

private:
    bool m_circle_over_text;
};

// A note with a coloured badge laid over it by hand.
void plant_badge_over_label(Planted& p, int badge_x)
{
    auto* holder = new QWidget();
    holder->setFixedSize(360, 60);
    auto* note = new QLabel(QStringLiteral("Sin conexión con la sede"), holder);
    note->setGeometry(0, 10, 240, 30);
    auto* badge = new QFrame(holder);
    badge->setStyleSheet(QStringLiteral("QFrame { background: #d93025; }"));
    badge->setGeometry(badge_x, 12, 26, 26);
    p.layout->addWidget(holder);
}

// Two icon buttons of `side` pixels in a row, `gap` apart.
void plant_button_row(Planted& p, int side, int gap)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(gap);
    for (int i = 0; i < 2; ++i) {
        auto* button = new QToolButton();
        button->setIcon(round_icon(Qt::black));
        button->setIconSize({side / 2, side / 2});
        button->setFixedSize(side, side);
        row->addWidget(button);
    }
    row->addStretch();
    p.layout->addLayout(row);
    p.layout->addStretch();
}

// A spin box whose step buttons are held to `button` pixels wide, and whose arrows the program's pictures draw
// `arrow` pixels wide, as the stylesheets do.
void plant_spin_box(Planted& p, int button, int arrow = 0)
{
    auto* spin = new QSpinBox();
    QString style = QStringLiteral("QSpinBox { min-height: 40px; } QSpinBox::up-button, QSpinBox::down-button "
                                   "{ width: %1px; border: none; background: transparent; }")
                        .arg(button);
    if (arrow > 0) {
        const QString icons = QString::fromLatin1(ui::kCompiledUiFolder) + QStringLiteral("/assets/icons/");
        for (const char* direction : {"up", "down"}) {
            style +=
                QStringLiteral(" QSpinBox::%1-arrow { image: url(%2step-%1-muted.svg); width: %3px; height: %4px; }")
                    .arg(QLatin1String(direction), icons)
                    .arg(arrow)
                    .arg(arrow * 6 / 10);
        }
    }
    spin->setStyleSheet(style);
    p.layout->addWidget(spin);
    p.layout->addStretch();
}

TEST(LayoutMarksTest, FindsWhatTheTextRulesMiss)
{
    const Case cases[] = {
        {"a QR code drawn whole", 100, [](Planted& p) { plant_qr(p, 0, kChallenge); }, {}},
        {"a QR code cut at top and bottom",
         100,
         [](Planted& p) { plant_qr(p, 90, kChallenge); },
         QStringLiteral("el código QR no se puede leer en la imagen")},
        {"a QR code scaled with smoothing",
         100,
         [](Planted& p) { plant_qr(p, 0, kChallenge, true); },
         QStringLiteral("el código QR se ve suavizado")},
        {"a QR code drawn from another text",
         100,
         [](Planted& p) { plant_qr(p, 0, QStringLiteral("c-8")); },
         QStringLiteral("el código QR se lee como otro texto")},
        {"a pale icon on a dark ground", 100, [](Planted& p) { plant_icon_button(p, QColor(0xe5, 0xe7, 0xeb)); }, {}},
        {"a dark icon on a dark ground",
         100,
         [](Planted& p) { plant_icon_button(p, QColor(0x37, 0x41, 0x51)); },
         QStringLiteral("icono con contraste")},
        {"a pale icon on a round button's disk", 100, [](Planted& p) { plant_icon_on_disk(p); }, {}},
        {"a dark icon on a dark list, in view",
         100,
         [](Planted& p) { plant_icon_in_scrolled_list(p, QColor(0x37, 0x41, 0x51), false); },
         QStringLiteral("icono con contraste")},
        {"a pale icon scrolled out of its dark list",
         100,
         [](Planted& p) { plant_icon_in_scrolled_list(p, QColor(0xe5, 0xe7, 0xeb), true); },
         {}},
        {"initials on a pale avatar",
         100,
         [](Planted& p) { plant_avatar(p, false); },
         QStringLiteral("QLabel: icono con contraste")},
        {"a photo avatar of pale tones", 100, [](Planted& p) { plant_avatar(p, true); }, {}},
        {"a shape painted over the widget's own text",
         100,
         [](Planted& p) { p.layout->addWidget(new ZonePreview(true)); },
         QStringLiteral("texto bajo una figura: \"Cargando mapa…\"")},
        {"a shape painted away from the text",
         100,
         [](Planted& p) { p.layout->addWidget(new ZonePreview(false)); },
         {}},
        {"a badge laid over a note",
         100,
         [](Planted& p) { plant_badge_over_label(p, 120); },
         QStringLiteral("\"Sin conexión con la sede\": texto bajo QFrame")},
        {"a badge beside a note", 100, [](Planted& p) { plant_badge_over_label(p, 260); }, {}},
        {"small buttons side by side",
         100,
         [](Planted& p) { plant_button_row(p, 16, 2); },
         QStringLiteral("QToolButton: control de 16x16 px, menor que 24 px al 100 %")},
        {"small buttons with room around them", 100, [](Planted& p) { plant_button_row(p, 16, 12); }, {}},
        {"buttons of the minimum size side by side", 100, [](Planted& p) { plant_button_row(p, 24, 2); }, {}},
        {"buttons of the unzoomed size at 170 %",
         170,
         [](Planted& p) { plant_button_row(p, 28, 4); },
         QStringLiteral("QToolButton: control de 28x28 px, menor que 41 px al 170 %")},
        {"buttons grown with the zoom", 170, [](Planted& p) { plant_button_row(p, 42, 4); }, {}},
        {"spin box arrows of the unzoomed size at 170 %",
         170,
         [](Planted& p) { plant_spin_box(p, 12); },
         QStringLiteral("flecha de 12x")},
        {"spin box arrows drawn at the unzoomed size at 170 %",
         170,
         [](Planted& p) { plant_spin_box(p, 31, 10); },
         QStringLiteral("flecha dibujada de 10 px, menor que 17 px al 170 %")},
        {"spin box arrows grown with the zoom", 170, [](Planted& p) { plant_spin_box(p, 31, 17); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Planted planted(c.zoom);
        c.plant(planted);
        const QString findings = planted.check();
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(findings.isEmpty()) << findings.toStdString();
        } else {
            EXPECT_TRUE(findings.contains(c.expected)) << findings.toStdString();
        }
    }
}

} // namespace
} // namespace velmora::ui_shot
