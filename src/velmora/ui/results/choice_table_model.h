#pragma once

#include <optional>
#include <variant>
#include <vector>

#include <QAbstractTableModel>
#include <QComboBox>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVariant>

namespace velmora::ui {

struct ChoiceOption
{
    /// The lower-case key that is stored and reported.
    QString value;
    QString label;
    QString tooltip;

    bool operator==(const ChoiceOption&) const = default;
};

/// A choice among fixed options, edited in place with a combo box.
struct ChoiceCell
{
    QString value;
    std::vector<ChoiceOption> options;

    /// The chosen option's label; the value itself when no option matches.
    QString label() const;
    /// The chosen option's tooltip, else its label; the derived label when no option matches.
    QString tooltip() const;

    bool operator==(const ChoiceCell& other) const;
};

/// What ChoiceTableDelegate reads of the model it edits: the choice cell at an index, none for a plain cell or an
/// index outside the model.
class ChoiceCellSource
{
public:
    virtual std::optional<ChoiceCell> choice_cell(const QModelIndex& index) const = 0;

protected:
    ChoiceCellSource() = default;
    ChoiceCellSource(const ChoiceCellSource&) = default;
    ChoiceCellSource& operator=(const ChoiceCellSource&) = default;
    ~ChoiceCellSource() = default;
};

/// A plain value shown by its text form, or a choice.
using ChoiceTableCell = std::variant<QVariant, ChoiceCell>;
using ChoiceTableRow = std::vector<ChoiceTableCell>;

/// A flat table whose choice cells the user edits in place; the model keeps its own copy of the rows, each known by
/// the id of what it shows, and announces each accepted choice with its row's id; the owner decides what it means.
/// UI thread only.
class ChoiceTableModel : public QAbstractTableModel, public ChoiceCellSource
{
    Q_OBJECT

public:
    explicit ChoiceTableModel(QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// Edit role on a choice cell only; the value is trimmed and lower-cased and must be one of the options. Never
    /// throws.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    /// False, with nothing touched, when rows and ids are unchanged; otherwise one reset. Throws domain::ValueError
    /// when the counts differ or a row does not match the headers, keeping the old rows.
    bool replace_rows(const std::vector<ChoiceTableRow>& rows, const std::vector<qint64>& ids);
    std::optional<qint64> id_at(int row) const;
    std::optional<int> row_for_id(qint64 id) const;
    /// The choice cell at the index, or null for a plain cell or an index outside the model.
    const ChoiceCell* choice_at(const QModelIndex& index) const;
    std::optional<ChoiceCell> choice_cell(const QModelIndex& index) const override;

Q_SIGNALS:
    void choice_changed(qint64 id, const QString& value);

private:
    const ChoiceTableCell* cell_at(const QModelIndex& index) const;

    QStringList m_headers;
    std::vector<ChoiceTableRow> m_rows;
    std::vector<qint64> m_ids;
};

/// Edits the choice cells of a model with a ChoiceCellSource with a combo box and paints them as closed combo boxes.
class ChoiceTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    /// With a widget parent (the view), closed cells are drawn as that view's style sheet draws combo boxes.
    explicit ChoiceTableDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void
    updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// A choice cell is as wide as its longest option drawn as the view's style draws combo boxes (frame, padding,
    /// arrow), so the column fits whatever is chosen.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    /// The polished stand-in, or null without one (no widget parent, or while the view is torn down).
    QComboBox* painting_combo() const;

    /// A hidden combo box inside the view that the closed cells are drawn as: the style sheet's combo box rules
    /// (field, arrow) apply to it, which they would not to the view itself. Made with the delegate, never while
    /// the view lays out or paints.
    QPointer<QComboBox> m_painting_combo;
};

} // namespace velmora::ui
