/*
 * Serves daily results to a Qt table view by looking each cell up in a shared, read-only set of
 * texts, with a parallel byte per row picking the adjusted or the original version. New results
 * enter through show(), which replaces texts and choices together and then stays silent, announces
 * rows or resets. User edits enter through setData(), which stores through set_original() and then
 * emits choice_changed. Texts and choice bytes must stay equal in length, because rows are checked
 * against the texts' size and then used to index the bytes.
 */
#include "velmora/ui/results/daily_results_model.h"

#include <algorithm>
#include <utility>

namespace velmora::ui {

namespace {

// Daily columns whose text is money: "-" while costs are hidden ("Naturaleza valor" is hidden but not masked).
constexpr int kMaskedColumns[] = {11, 14, 17, 20, 23, 26, 29, 32, 33, 34, 39, 40};
// Runs of changed rows announced one by one up to this many; more are announced as one span.
constexpr std::size_t kAnnouncedRuns = 64;

QString text_of(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Members are initialised in their declared order, so the mask takes its size from the stored
// headers and not from the moved-from argument. The default-constructed texts keep m_texts
// non-null, so rowCount() works before the first show().
DailyResultsModel::DailyResultsModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent)
    , m_headers(std::move(headers))
    , m_masked_columns(static_cast<std::size_t>(m_headers.size()), false)
    , m_texts(std::make_shared<const application::ResultsDailyTexts>())
{
    for (const int column : kMaskedColumns) {
        if (column < m_headers.size()) {
            m_masked_columns[static_cast<std::size_t>(column)] = true;
        }
    }
}

int DailyResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_texts->size());
}

int DailyResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

bool DailyResultsModel::valid(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.row() >= 0 && index.row() < rowCount() &&
           index.column() >= 0 && index.column() < columnCount();
}

ChoiceCell DailyResultsModel::choice_at_row(int row) const
{
    // No range check here: both callers have passed valid() first.
    const std::size_t at = static_cast<std::size_t>(row);
    return ChoiceCell{
        QString::fromLatin1(m_original[at] != 0 ? kOriginal : kAdjusted),
        {ChoiceOption{kAdjusted, QStringLiteral("Segun acum."), QStringLiteral("Segun acumulado por empleado")},
         ChoiceOption{kOriginal, QStringLiteral("Original"), QString()}}};
}

std::optional<ChoiceCell> DailyResultsModel::choice_cell(const QModelIndex& index) const
{
    if (!valid(index) || index.column() != 0) {
        return std::nullopt;
    }
    return choice_at_row(index.row());
}

QVariant DailyResultsModel::data(const QModelIndex& index, int role) const
{
    if (!valid(index)) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return static_cast<int>(Qt::AlignVCenter | Qt::AlignLeft);
    }
    const auto row = static_cast<std::size_t>(index.row());
    if (index.column() == 0) {
        const ChoiceCell choice = choice_at_row(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return choice.label();
        case Qt::EditRole:
            return choice.value;
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            return choice.tooltip();
        default:
            return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        // The mask counts columns with the choice column included, while the texts start at column
        // 1: column 11 checks mask entry 11 and reads text 10. The edit and accessible roles are
        // masked too, so a hidden amount does not come out through them.
        if (m_masked && m_masked_columns[static_cast<std::size_t>(index.column())]) {
            return QStringLiteral("-");
        }
        return text_of(m_texts->text(row, index.column() - 1, m_original[row] == 0));
    default:
        return {};
    }
}

QVariant DailyResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size()) {
        return m_headers.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DailyResultsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (valid(index) && index.column() == 0) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

bool DailyResultsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !valid(index) || index.column() != 0) {
        return false;
    }
    // Normalised before comparing, so " Original " is accepted as "original"; a null value becomes
    // an empty string and is refused below.
    const QString chosen = value.isNull() ? QString() : value.toString().trimmed().toLower();
    const bool original = chosen == QLatin1String(kOriginal);
    if (!original && chosen != QLatin1String(kAdjusted)) {
        return false;
    }
    if (shows_original(index.row()) == original) {
        return true;
    }
    // Stored and announced first, so that a choice_changed listener asking shows_original() gets
    // the new choice.
    set_original(index.row(), original);
    Q_EMIT choice_changed(index.row(), chosen);
    return true;
}

void DailyResultsModel::show(std::shared_ptr<const application::ResultsDailyTexts> texts,
                             std::vector<std::uint8_t> original,
                             const application::ResultsDailyChange& change)
{
    using Kind = application::ResultsDailyChange::Kind;
    // One choice per row: missing entries become 0, which means adjusted, and surplus ones are
    // cut. `texts` is dereferenced here, so it must not be null.
    original.resize(texts->size(), 0);
    if (change.kind == Kind::UNCHANGED && original == m_original) {
        return;
    }
    // Equal sizes are also what lets the loop below compare row by row without running past
    // m_original.
    if (change.kind == Kind::ROWS || original.size() != m_original.size()) {
        beginResetModel();
        m_texts = std::move(texts);
        m_original = std::move(original);
        endResetModel();
        return;
    }
    // The same rows in the same order: only the rows whose texts or choice changed are announced.
    std::vector<std::pair<std::size_t, std::size_t>> runs = change.runs;
    // A changed choice needs announcing even where the texts are the same. These single rows go
    // after the given runs, so the list may be unordered or overlap.
    for (std::size_t row = 0; row < original.size(); ++row) {
        if (original[row] != m_original[row]) {
            runs.emplace_back(row, row);
        }
    }
    // Both go in before any signal, because a view may call data() while handling dataChanged.
    m_texts = std::move(texts);
    m_original = std::move(original);
    if (runs.empty()) {
        return;
    }
    // Past the limit, one span covers the lowest to the highest row, unchanged rows in between
    // included: 65 runs lying between rows 3 and 900 become 3 to 900.
    if (runs.size() > kAnnouncedRuns) {
        std::size_t first = runs.front().first;
        std::size_t last = runs.front().second;
        for (const auto& [from, to] : runs) {
            first = std::min(first, from);
            last = std::max(last, to);
        }
        runs = {{first, last}};
    }
    for (const auto& [from, to] : runs) {
        announce_rows(static_cast<int>(from), static_cast<int>(to));
    }
}

void DailyResultsModel::announce_rows(int first, int last)
{
    // Whole rows are announced, since a choice alters the texts from column 1 on as well as column
    // 0.
    Q_EMIT dataChanged(index(first, 0),
                       index(last, columnCount() - 1),
                       {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole, Qt::AccessibleTextRole});
}

void DailyResultsModel::set_masked(bool masked)
{
    if (masked == m_masked) {
        return;
    }
    m_masked = masked;
    // An empty table would announce rows 0 to -1, for which no valid index exists.
    if (rowCount() > 0) {
        announce_rows(0, rowCount() - 1);
    }
}

bool DailyResultsModel::shows_original(int row) const
{
    return row >= 0 && row < rowCount() && m_original[static_cast<std::size_t>(row)] != 0;
}

void DailyResultsModel::set_original(int row, bool original)
{
    if (row < 0 || row >= rowCount() || shows_original(row) == original) {
        return;
    }
    m_original[static_cast<std::size_t>(row)] = original ? 1 : 0;
    announce_rows(row, row);
}

std::set<std::string, std::less<>> DailyResultsModel::original_keys() const
{
    std::set<std::string, std::less<>> keys;
    // Keys are copied into the set, so the result outlives a later show(); rows sharing a key
    // yield one entry.
    for (std::size_t row = 0; row < m_original.size(); ++row) {
        if (m_original[row] != 0) {
            keys.emplace(m_texts->key(row));
        }
    }
    return keys;
}

std::optional<std::string> DailyResultsModel::key_at(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    return std::string(m_texts->key(static_cast<std::size_t>(row)));
}

std::optional<int> DailyResultsModel::row_for_key(std::string_view key, int hint) const
{
    // A negative hint is raised to 0 first, as the cast to an unsigned type would turn -1 into a
    // huge row number.
    const std::optional<std::size_t> row = m_texts->find(key, static_cast<std::size_t>(std::max(hint, 0)));
    return row ? std::optional<int>(static_cast<int>(*row)) : std::nullopt;
}

} // namespace velmora::ui
