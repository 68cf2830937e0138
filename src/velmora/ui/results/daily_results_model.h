#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

#include "velmora/application/services/valuation/results_view.h"
#include "velmora/ui/results/choice_table_model.h"

namespace velmora::ui {

/// The daily results table: one row per cycle, column 0 the choice between the compensated texts ("adjusted") and
/// the texts as loaded ("original"), then the cycle's 40 texts. It reads each text from the texts a job formed when
/// the view asks for it, so showing a year of a large company costs the same as showing a week; its own state is a
/// byte per row for the choice. Rows are known by their keys. UI thread only.
class DailyResultsModel : public QAbstractTableModel, public ChoiceCellSource
{
    Q_OBJECT

public:
    static constexpr const char* kAdjusted = "adjusted";
    static constexpr const char* kOriginal = "original";

    explicit DailyResultsModel(QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// Edit role on column 0: the value, trimmed and lower-cased, must be "adjusted" or "original". A change is
    /// stored, the row's cells announced changed and `choice_changed` emitted with the row. Never throws.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    std::optional<ChoiceCell> choice_cell(const QModelIndex& index) const override;

    /// Shows `texts`, `original` marking the rows shown as loaded. `change` tells how `texts` differ from the texts
    /// shown now: unchanged leaves the model alone, changed texts announce those rows, other rows reset the model.
    void show(std::shared_ptr<const application::ResultsDailyTexts> texts,
              std::vector<std::uint8_t> original,
              const application::ResultsDailyChange& change);
    /// Money texts read "-" while masked.
    void set_masked(bool masked);
    bool shows_original(int row) const;
    /// Shows the row as loaded or compensated, announcing its cells.
    void set_original(int row, bool original);
    /// Keys of the rows shown as loaded.
    std::set<std::string, std::less<>> original_keys() const;

    std::optional<std::string> key_at(int row) const;
    /// The first row of the key, looked for from `hint` on.
    std::optional<int> row_for_key(std::string_view key, int hint = 0) const;
    const std::shared_ptr<const application::ResultsDailyTexts>& texts() const
    {
        return m_texts;
    }

Q_SIGNALS:
    void choice_changed(int row, const QString& value);

private:
    bool valid(const QModelIndex& index) const;
    ChoiceCell choice_at_row(int row) const;
    void announce_rows(int first, int last);

    QStringList m_headers;
    std::vector<bool> m_masked_columns;
    bool m_masked = false;
    std::shared_ptr<const application::ResultsDailyTexts> m_texts;
    std::vector<std::uint8_t> m_original;
};

} // namespace velmora::ui
