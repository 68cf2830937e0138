/*
 * Holds a table of plain and choice cells and draws and edits the choice cells as combo boxes. The
 * owner fills the model through `replace_rows`; the delegate reads a choice through the
 * ChoiceCellSource interface, offers its options in an editor and writes the picked key back
 * through `setData`. That call checks the key, stores it and signals the row's id with it. Rows
 * and ids are parallel vectors that must keep the same length, since lookups index one by a
 * position checked against the other.
 */
#include "velmora/ui/results/choice_table_model.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QStyleOptionComboBox>

#include "velmora/domain/errors.h"

namespace velmora::ui {

namespace {

// The pointer leads into `cell.options`, so it is good only while that cell lives unchanged. With
// duplicate values the first option wins.
const ChoiceOption* chosen_option(const ChoiceCell& cell)
{
    const auto option = std::find_if(cell.options.begin(), cell.options.end(), [&cell](const ChoiceOption& candidate) {
        return candidate.value == cell.value;
    });
    return option == cell.options.end() ? nullptr : &*option;
}

// QVariant's equality compares numbers across types, so an int 1 equals a double 1.0; comparing
// the types first makes such a change count as a change.
bool same_plain(const QVariant& left, const QVariant& right)
{
    return left.metaType() == right.metaType() && left == right;
}

// The index check comes first because std::get throws when the variant holds the other
// alternative.
bool same_cell(const ChoiceTableCell& left, const ChoiceTableCell& right)
{
    if (left.index() != right.index()) {
        return false;
    }
    if (const auto* choice = std::get_if<ChoiceCell>(&left)) {
        return *choice == std::get<ChoiceCell>(right);
    }
    return same_plain(std::get<QVariant>(left), std::get<QVariant>(right));
}

} // namespace

QString ChoiceCell::label() const
{
    const ChoiceOption* option = chosen_option(*this);
    return option != nullptr ? option->label : value;
}

QString ChoiceCell::tooltip() const
{
    const ChoiceOption* option = chosen_option(*this);
    if (option == nullptr) {
        return label();
    }
    return option->tooltip.isEmpty() ? option->label : option->tooltip;
}

bool ChoiceCell::operator==(const ChoiceCell& other) const
{
    return value == other.value && options == other.options;
}

ChoiceTableModel::ChoiceTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent)
    , m_headers(std::move(headers))
{}

// A valid parent is a cell, and cells of a flat table have no children.
int ChoiceTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ChoiceTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

// Checks the column against the row's own length rather than the header count. The pointer leads
// into `m_rows` and must not be kept across `setData` or `replace_rows`, which replace or move
// that storage.
const ChoiceTableCell* ChoiceTableModel::cell_at(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() < 0) {
        return nullptr;
    }
    const ChoiceTableRow& row = m_rows[static_cast<std::size_t>(index.row())];
    if (index.column() >= static_cast<int>(row.size())) {
        return nullptr;
    }
    return &row[static_cast<std::size_t>(index.column())];
}

const ChoiceCell* ChoiceTableModel::choice_at(const QModelIndex& index) const
{
    const ChoiceTableCell* cell = cell_at(index);
    return cell != nullptr ? std::get_if<ChoiceCell>(cell) : nullptr;
}

std::optional<ChoiceCell> ChoiceTableModel::choice_cell(const QModelIndex& index) const
{
    const ChoiceCell* cell = choice_at(index);
    return cell != nullptr ? std::optional<ChoiceCell>(*cell) : std::nullopt;
}

QVariant ChoiceTableModel::data(const QModelIndex& index, int role) const
{
    const ChoiceTableCell* cell = cell_at(index);
    if (cell == nullptr) {
        return {};
    }
    // Answered before the kinds part, so plain and choice cells align alike.
    if (role == Qt::TextAlignmentRole) {
        return static_cast<int>(Qt::AlignVCenter | Qt::AlignLeft);
    }
    // Display gives the label and edit gives the stored key; the delegate relies on this split to
    // paint one and look up the other.
    if (const auto* choice = std::get_if<ChoiceCell>(cell)) {
        switch (role) {
        case Qt::DisplayRole:
            return choice->label();
        case Qt::EditRole:
            return choice->value;
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            return choice->tooltip();
        default:
            return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        return std::get<QVariant>(*cell).toString();
    default:
        return {};
    }
}

QVariant ChoiceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size()) {
        return m_headers.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The editable flag also tells the delegate's `paint` which cells to draw as combo boxes.
Qt::ItemFlags ChoiceTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (choice_at(index) != nullptr) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

bool ChoiceTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole) {
        return false;
    }
    const ChoiceCell* cell = choice_at(index);
    if (cell == nullptr) {
        return false;
    }
    // Turns " Late " into "late" before comparing, so option values must be lower case to be
    // matched. A null value becomes an empty key, accepted only if it is the current value or an
    // option.
    const QString chosen = value.isNull() ? QString() : value.toString().trimmed().toLower();
    // Choosing the current value again succeeds without a signal, even if that value is not among
    // the options.
    if (chosen == cell->value) {
        return true;
    }
    const bool known = std::any_of(cell->options.begin(), cell->options.end(), [&chosen](const ChoiceOption& option) {
        return option.value == chosen;
    });
    if (!known) {
        return false;
    }
    ChoiceCell changed = *cell;
    changed.value = chosen;
    // A new row set in which only this cell differs; rows are never edited in place.
    std::vector<ChoiceTableRow> rows = m_rows;
    rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())] = std::move(changed);
    // `cell` pointed into the old rows and dangles from here on; use `chosen` and `index` instead.
    m_rows = std::move(rows);
    // The new value is stored before either signal, so a slot that reads the model sees it.
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
    Q_EMIT choice_changed(m_ids[static_cast<std::size_t>(index.row())], chosen);
    return true;
}

// All checks run before any change, so a throw leaves the table as it was. Then one of three
// things happens: identical content returns false, added rows at the end are inserted, and
// anything else, including fewer rows, resets the model.
bool ChoiceTableModel::replace_rows(const std::vector<ChoiceTableRow>& rows, const std::vector<qint64>& ids)
{
    if (ids.size() != rows.size()) {
        throw domain::ValueError("Cada fila de tabla requiere una identidad estable");
    }
    for (const auto& row : rows) {
        if (row.size() != static_cast<std::size_t>(m_headers.size())) {
            throw domain::ValueError("La fila no coincide con las columnas del modelo");
        }
    }
    // Comparing with both end iterators makes rows of different lengths unequal. The comparison of
    // whole tables below has no end for the new data, so its size test must stay first.
    const auto same_row = [](const auto& a, const auto& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_cell);
    };
    // The rows shown kept as they are, maybe with more after them (a table that grows as it loads): only the new
    // rows are announced, so the view keeps its place and measures nothing again.
    const bool kept = rows.size() >= m_rows.size() && std::equal(m_ids.begin(), m_ids.end(), ids.begin()) &&
                      std::equal(m_rows.begin(), m_rows.end(), rows.begin(), same_row);
    if (kept && rows.size() == m_rows.size()) {
        return false;
    }
    if (kept) {
        // The last row is inclusive: going from 3 rows to 5 announces rows 3 to 4.
        beginInsertRows({}, static_cast<int>(m_rows.size()), static_cast<int>(rows.size()) - 1);
        m_rows.insert(m_rows.end(), rows.begin() + static_cast<std::ptrdiff_t>(m_rows.size()), rows.end());
        m_ids = ids;
        endInsertRows();
        return true;
    }
    beginResetModel();
    m_rows = rows;
    m_ids = ids;
    endResetModel();
    return true;
}

std::optional<qint64> ChoiceTableModel::id_at(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    return m_ids[static_cast<std::size_t>(row)];
}

// Linear search; if an id occurs twice, the first row is returned.
std::optional<int> ChoiceTableModel::row_for_id(qint64 id) const
{
    for (std::size_t row = 0; row < m_ids.size(); ++row) {
        if (m_ids[row] == id) {
            return static_cast<int>(row);
        }
    }
    return std::nullopt;
}

ChoiceTableDelegate::ChoiceTableDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
    if (auto* view = qobject_cast<QWidget*>(parent)) {
        m_painting_combo = new QComboBox(view);
        m_painting_combo->setObjectName(QStringLiteral("resultsChoicePainter"));
        m_painting_combo->setAttribute(Qt::WA_DontShowOnScreen);
        m_painting_combo->hide();
    }
}

namespace {

// A model that doesn't implement the interface itself, such as a plain proxy over one that does,
// yields no choice.
std::optional<ChoiceCell> choice_of(const QModelIndex& index)
{
    const auto* source = dynamic_cast<const ChoiceCellSource*>(index.model());
    return source != nullptr ? source->choice_cell(index) : std::nullopt;
}

} // namespace

QWidget* ChoiceTableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const std::optional<ChoiceCell> cell = choice_of(index);
    // With a null editor the view opens nothing, so plain cells stay read-only here.
    if (!cell) {
        return nullptr;
    }
    auto* editor = new QComboBox(parent);
    editor->setObjectName(QStringLiteral("resultsChoiceEditor"));
    for (const ChoiceOption& option : cell->options) {
        editor->addItem(option.label, option.value);
        if (!option.tooltip.isEmpty()) {
            editor->setItemData(editor->count() - 1, option.tooltip, Qt::ToolTipRole);
        }
    }
    return editor;
}

void ChoiceTableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (combo == nullptr) {
        return;
    }
    // `findData` gives -1 for a value outside the options; the maximum turns that into 0, the
    // first option.
    const int position = combo->findData(index.data(Qt::EditRole));
    combo->setCurrentIndex(std::max(position, 0));
}

void ChoiceTableDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (combo == nullptr) {
        return;
    }
    // Passes the key, not the label, and leaves acceptance to the model's `setData`.
    model->setData(index, combo->currentData(), Qt::EditRole);
}

void ChoiceTableDelegate::updateEditorGeometry(QWidget* editor,
                                               const QStyleOptionViewItem& option,
                                               const QModelIndex&) const
{
    // One pixel less inset than the painted box on each side, so the open editor covers it.
    editor->setGeometry(option.rect.adjusted(3, 3, -3, -3));
}

void ChoiceTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* view = option.widget;
    if (!(index.flags() & Qt::ItemIsEditable) || view == nullptr) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Drawn as the view's style sheet draws a combo box; as the view itself draws one without a stand-in.
    QComboBox* combo = painting_combo();
    const QWidget* styled = combo != nullptr ? static_cast<const QWidget*>(combo) : view;
    QStyleOptionComboBox box;
    if (combo != nullptr) {
        box.initFrom(combo);
    } else {
        box.palette = option.palette;
    }
    box.rect = option.rect.adjusted(4, 4, -4, -4);
    box.currentText = index.data(Qt::DisplayRole).toString();
    // Drops the focus state so the style draws no focus mark, and forces the enabled look. These
    // fields are set after `initFrom`, which would overwrite them with the hidden combo's own.
    box.state = (option.state & ~QStyle::State_HasFocus) | QStyle::State_Enabled;
    box.frame = true;
    box.fontMetrics = option.fontMetrics;
    box.direction = option.direction;
    // The complex control draws the frame and arrow, the label control the text; both are needed.
    styled->style()->drawComplexControl(QStyle::CC_ComboBox, &box, painter, styled);
    styled->style()->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, styled);
}

QSize ChoiceTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    const std::optional<ChoiceCell> cell = choice_of(index);
    if (!cell) {
        return hint;
    }
    QComboBox* combo = painting_combo();
    if (combo == nullptr) {
        return hint;
    }
    const QFontMetrics metrics = combo->fontMetrics();
    // The current label is measured too, since a value matching no option is shown as itself.
    int widest = metrics.horizontalAdvance(cell->label());
    for (const ChoiceOption& choice : cell->options) {
        widest = std::max(widest, metrics.horizontalAdvance(choice.label));
    }
    // What the style keeps around the text field (frame, padding, arrow), measured on a trial box.
    QStyleOptionComboBox box;
    box.initFrom(combo);
    box.frame = true;
    // Only the difference between box and field width counts, so 400 just has to be roomy. If the
    // field is 360 wide, the style needs 40; with a widest label of 90 the hint is at least 90 +
    // 40 + 8 + 4 = 142.
    box.rect = QRect(0, 0, 400, metrics.height() + 16);
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxEditField, combo);
    // The cell's inset of 4 pixels a side, and two pixels of air on each side of the text.
    hint.setWidth(std::max(hint.width(), widest + box.rect.width() - field.width() + 2 * 4 + 4));
    return hint;
}

// The QPointer turns null once the view deletes the combo. Polishing first applies the style
// sheet, so that font metrics read afterwards are the styled ones.
QComboBox* ChoiceTableDelegate::painting_combo() const
{
    if (m_painting_combo.isNull()) {
        return nullptr;
    }
    m_painting_combo->ensurePolished();
    return m_painting_combo.data();
}

} // namespace velmora::ui
