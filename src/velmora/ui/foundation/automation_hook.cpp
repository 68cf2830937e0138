/*
 * Lets another process inspect and drive the running interface through a local socket. Each line
 * received goes through answer_line to run_command, which picks a handler by "op" and wraps its
 * result; a CommandError thrown on the way becomes an answer with "ok" false. Handlers that act on
 * a widget share one search: scope_windows picks the windows, matching_widgets filters their
 * widgets, target_widget takes one by index and target_as checks its type. Everything runs in the
 * event loop of the thread that started the hook, so work that may open a dialog is posted for
 * later instead of run inside a handler.
 */
#include "velmora/ui/foundation/automation_hook.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>

namespace velmora::ui {
namespace {

// A command too long for a line of this protocol closes the connection.
constexpr qsizetype kMaxLineBytes = 64 * 1024;

// Carries a command's failure up to answer_line, the one place that turns it into an answer. The
// AutomationHook constructor throws it as well, for start_automation_hook to catch.
struct CommandError
{
    QString text;
};

// The text a user would read on the widget, used both to match a command's "text" and to report
// it. A spin box gives its prefix and suffix too, so 5 with the suffix " h" reads "5 h", and date
// and time fields come through the same branch. Kinds not listed give their title when they are
// windows, else an empty text.
QString text_of(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->currentText();
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) {
        return spin->text();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        return group->title();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return text->toPlainText();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return plain->toPlainText();
    }
    return widget->isWindow() ? widget->windowTitle() : QString();
}

/// The visible top-level windows a command looks in: the one it names, else the modal dialog in front, else all
/// (the active one first).
QList<QWidget*> scope_windows(const QJsonObject& command)
{
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            windows.push_back(window);
        }
    }
    // A named window wins over an open modal dialog. The name is the exact objectName or a part of
    // the title; when none fits, the list is empty and target_widget reports 0 found.
    const QString wanted = command.value("window").toString();
    if (!wanted.isEmpty()) {
        QList<QWidget*> named;
        for (QWidget* window : windows) {
            if (window->objectName() == wanted || window->windowTitle().contains(wanted)) {
                named.push_back(window);
            }
        }
        return named;
    }
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
        return {modal};
    }
    // removeOne also tests that the active window is among the visible ones, so it is moved to the
    // front and not listed twice.
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && windows.removeOne(active)) {
        windows.prepend(active);
    }
    return windows;
}

/// The visible widgets that match the command's name, text and class, in window and tree order; with "hidden" also
/// those hidden inside a visible window (a state a page keeps in a folded group).
QList<QWidget*> matching_widgets(const QJsonObject& command)
{
    const QString name = command.value("name").toString();
    const QString text = command.value("text").toString();
    const QString class_name = command.value("class").toString();
    const bool hidden_too = command.value("hidden").toBool();
    QList<QWidget*> found;
    for (QWidget* window : scope_windows(command)) {
        // The window itself is a candidate, so a command can address a dialog as well as what it
        // holds.
        QList<QWidget*> candidates{window};
        candidates += window->findChildren<QWidget*>();
        for (QWidget* widget : candidates) {
            // isVisibleTo asks whether the widget would show if the window did, which leaves out
            // folded groups and tab pages not in front. Child windows are skipped because
            // topLevelWidgets lists them in their own right, and they would otherwise be found
            // twice.
            if ((!hidden_too && !widget->isVisibleTo(window)) || (widget != window && widget->isWindow())) {
                continue;
            }
            // An empty criterion matches everything, and those given must all hold. The class test
            // uses inherits, so "QAbstractButton" also finds push buttons and check boxes.
            if ((!name.isEmpty() && widget->objectName() != name) || (!text.isEmpty() && text_of(widget) != text) ||
                (!class_name.isEmpty() && !widget->inherits(class_name.toLatin1().constData()))) {
                continue;
            }
            found.push_back(widget);
        }
    }
    return found;
}

// Picks one match by the zero-based "index", 0 when absent. With 3 matches, 0 to 2 are valid and 3
// is refused with "(3 found)", which tells a wrong index from a wrong name. Does not return null:
// it throws instead.
QWidget* target_widget(const QJsonObject& command)
{
    const auto found = matching_widgets(command);
    const int index = command.value("index").toInt(0);
    if (index < 0 || index >= found.size()) {
        throw CommandError{QStringLiteral("no visible widget matches (%1 found)").arg(found.size())};
    }
    return found[index];
}

// Narrows the target to the type a handler needs. The cast comes after the index is applied, so a
// match of another type counts towards the index and is refused, not passed over; adding "class"
// to the command avoids that.
template <typename T>
T* target_as(const QJsonObject& command)
{
    auto* widget = qobject_cast<T*>(target_widget(command));
    if (widget == nullptr) {
        throw CommandError{QStringLiteral("the widget is not a %1").arg(T::staticMetaObject.className())};
    }
    return widget;
}

// The entry that both "windows" and "widgets" report for a widget. "busy" and "message" are
// present only where they apply, so a reader has to allow for their absence.
QJsonObject describe(const QWidget* widget)
{
    QJsonObject description{{"name", widget->objectName()},
                            {"class", widget->metaObject()->className()},
                            {"text", text_of(widget)},
                            {"enabled", widget->isEnabled()}};
    // A page that declares a "busy" property tells whether its loads still run.
    if (const QVariant busy = widget->property("busy"); busy.isValid()) {
        description["busy"] = busy.toBool();
    }
    // A message box says what it is about beyond its title: a refusal or an error a test reports.
    if (const auto* box = qobject_cast<const QMessageBox*>(widget)) {
        description["message"] =
            box->informativeText().isEmpty() ? box->text() : box->text() + '\n' + box->informativeText();
    }
    return description;
}

// Takes no account of the command's scope: windows behind a modal dialog are listed too, with
// "modal" and "active" telling them apart.
QJsonValue list_windows()
{
    QJsonArray windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            QJsonObject entry = describe(window);
            entry["modal"] = window == QApplication::activeModalWidget();
            entry["active"] = window == QApplication::activeWindow();
            windows.push_back(entry);
        }
    }
    return windows;
}

/// Every visible window as it paints itself, for screenshots whose root grab misses what a dialog painted: its X
/// window id and a PNG in base64.
QJsonValue grab_windows()
{
    QJsonArray windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) {
            continue;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // grab() renders the widget itself, so a window covered by another still comes out whole.
        window->grab().save(&buffer, "PNG");
        windows.push_back(QJsonObject{{"window_id", QString::number(window->winId())},
                                      {"png", QString::fromLatin1(png.toBase64())}});
    }
    return windows;
}

QJsonValue list_widgets(const QJsonObject& command)
{
    QJsonArray widgets;
    for (const QWidget* widget : matching_widgets(command)) {
        widgets.push_back(describe(widget));
    }
    return widgets;
}

// A disabled button is refused because QAbstractButton::click does nothing on one, and the answer
// would then report success for a click without effect.
void click(const QJsonObject& command)
{
    auto* button = target_as<QAbstractButton>(command);
    if (!button->isEnabled()) {
        throw CommandError{QStringLiteral("the button is disabled")};
    }
    // Queued: a dialog the click opens runs its own loop after this answer has gone.
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

// Sets the value through the widget's own setter, at once, so slots connected to its change
// signals run before the answer is written. A line edit emits textChanged this way but not
// textEdited, which Qt keeps for typing.
void set_value(const QJsonObject& command)
{
    QWidget* widget = target_widget(command);
    const QJsonValue value = command.value("value");
    // The text form serves the branches that need one, so a JSON number such as 5 also works for a
    // text field.
    const QString text = value.toVariant().toString();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        plain->setPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        rich->setPlainText(text);
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        check->setChecked(value.toBool());
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // The whole text, else the first item that starts with it (an employee's name before its code).
        int index = combo->findText(text);
        // The exact search goes first so that a longer item cannot hide a shorter one: with "DEV1"
        // before "DEV", the text "DEV" picks the second.
        if (index < 0) {
            index = combo->findText(text, Qt::MatchStartsWith);
        }
        // An editable list accepts a text it does not hold, set below as if typed; a fixed list
        // has no way to show it.
        if (index < 0 && !combo->isEditable()) {
            throw CommandError{QStringLiteral("the list has no \"%1\"").arg(text)};
        }
        if (index >= 0) {
            combo->setCurrentIndex(index);
        } else {
            combo->setCurrentText(text);
        }
    } else if (auto* date_time = qobject_cast<QDateTimeEdit*>(widget)) {
        // ISO texts: "2026-03-01", "22:00" or "2026-03-01T22:00".
        if (text.contains('T')) {
            date_time->setDateTime(QDateTime::fromString(text, Qt::ISODate));
        } else if (text.contains('-')) {
            date_time->setDate(QDate::fromString(text, Qt::ISODate));
        } else {
            date_time->setTime(QTime::fromString(text, Qt::ISODate));
        }
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        // Needs a JSON number: toInt gives 0 for a quoted "5". The spin box then holds the value
        // within its own range.
        spin->setValue(value.toInt());
    } else if (auto* real = qobject_cast<QDoubleSpinBox*>(widget)) {
        real->setValue(value.toDouble());
    } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == text) {
                tabs->setCurrentIndex(i);
                return;
            }
        }
        throw CommandError{QStringLiteral("no tab \"%1\"").arg(text)};
    } else {
        throw CommandError{QStringLiteral("cannot set a %1").arg(widget->metaObject()->className())};
    }
}

// Reads the model the view shows, so rows come in the order and with the filter of a proxy, if one
// is set. Columns hidden in the view are included, while the children of tree items are not, since
// only the top level is walked.
QJsonValue table_rows(const QJsonObject& command)
{
    const auto* view = target_as<QAbstractItemView>(command);
    const QAbstractItemModel* model = view->model();
    QJsonArray rows;
    if (model == nullptr) {
        return rows;
    }
    for (int row = 0; row < model->rowCount(); ++row) {
        QJsonArray cells;
        for (int column = 0; column < model->columnCount(); ++column) {
            cells.push_back(model->index(row, column).data(Qt::DisplayRole).toString());
        }
        rows.push_back(cells);
    }
    return rows;
}

// Makes the cell current, with "row" and "column" both 0 when absent. "activate" emits both
// signals because a page may be connected to either one.
void select_row(const QJsonObject& command)
{
    auto* view = target_as<QAbstractItemView>(command);
    const QModelIndex index = view->model() == nullptr
                                  ? QModelIndex()
                                  : view->model()->index(command.value("row").toInt(), command.value("column").toInt());
    if (!index.isValid()) {
        throw CommandError{QStringLiteral("no such row")};
    }
    view->setCurrentIndex(index);
    if (command.value("activate").toBool()) {
        // As a double click does, after this answer.
        QMetaObject::invokeMethod(
            view, [view, index] {
                Q_EMIT view->doubleClicked(index);
                Q_EMIT view->activated(index);
            }, Qt::QueuedConnection);
    }
}

/// Where a cell shows on the screen, for a test that clicks painted buttons as a user does.
QJsonValue cell_rect(const QJsonObject& command)
{
    const auto* view = target_as<QAbstractItemView>(command);
    const QModelIndex index = view->model() == nullptr
                                  ? QModelIndex()
                                  : view->model()->index(command.value("row").toInt(), command.value("column").toInt());
    const QRect rect = index.isValid() ? view->visualRect(index) : QRect();
    if (rect.isEmpty()) {
        throw CommandError{QStringLiteral("the cell is not shown")};
    }
    // visualRect is relative to the viewport, so the viewport does the mapping; going through the
    // view would miss the offset of its headers.
    const QPoint origin = view->viewport()->mapToGlobal(rect.topLeft());
    return QJsonObject{{"x", origin.x()}, {"y", origin.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

QJsonObject run_command(const QJsonObject& command)
{
    const QString op = command.value("op").toString();
    // Stays null for commands that only act, so a click answers {"ok":true,"result":null}.
    QJsonValue result;
    if (op == "windows") {
        result = list_windows();
    } else if (op == "grab") {
        result = grab_windows();
    } else if (op == "widgets") {
        result = list_widgets(command);
    } else if (op == "click") {
        click(command);
    } else if (op == "set") {
        set_value(command);
    } else if (op == "text") {
        result = text_of(target_widget(command));
    } else if (op == "rows") {
        result = table_rows(command);
    } else if (op == "select") {
        select_row(command);
    } else if (op == "cell_rect") {
        result = cell_rect(command);
    } else {
        throw CommandError{QStringLiteral("unknown command \"%1\"").arg(op)};
    }
    return {{"ok", true}, {"result", result}};
}

// Turns one request into exactly one line. Compact JSON holds no raw line break, since those
// inside texts are escaped, so the final one marks the end of the answer. Valid JSON that is not
// an object, such as an array, is refused as well.
QByteArray answer_line(const QByteArray& line)
{
    QJsonObject answer;
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &parse_error);
    if (!document.isObject()) {
        answer = {{"ok", false}, {"error", "not a JSON object: " + parse_error.errorString()}};
    } else {
        try {
            answer = run_command(document.object());
        } catch (const CommandError& error) {
            answer = {{"ok", false}, {"error", error.text}};
        }
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
}

// Owns the listening server for as long as it lives: destroying it closes the socket.
class AutomationHook final : public QObject
{
public:
    explicit AutomationHook(const QString& path)
    {
        // Has to precede listen, which applies the access option when it creates the socket.
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(&m_server, &QLocalServer::newConnection, this, [this] { accept(); });
        if (!m_server.listen(path)) {
            throw CommandError{m_server.errorString()};
        }
    }

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting clients, so the queue is emptied
        // each time.
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                // One readyRead may bring several commands or half of one: whole lines are
                // answered in order, and a partial line stays buffered until the rest arrives.
                while (socket->canReadLine()) {
                    socket->write(answer_line(socket->readLine().trimmed()));
                }
                // What is left here has no line end yet, so the limit applies to an unfinished
                // line and not to several complete ones sent together.
                if (socket->bytesAvailable() > kMaxLineBytes) {
                    socket->abort();
                }
            });
        }
    }

    QLocalServer m_server;
};

} // namespace

// The caller has to keep the returned object, since the hook stops with it. A failure to listen is
// logged and gives null, so the program starts all the same.
std::unique_ptr<QObject> start_automation_hook()
{
    const QString path = qEnvironmentVariable(kAutomationSocketVariable);
    // Only a full path: a bare name would land in a shared folder where others could reach it.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
        return nullptr;
    }
    try {
        return std::make_unique<AutomationHook>(path);
    } catch (const CommandError& error) {
        qWarning("automation hook not started: %s", qPrintable(error.text));
        return nullptr;
    }
}

} // namespace velmora::ui
