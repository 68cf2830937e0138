#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/services/people/employee_editing.h"

class QFormLayout;
class QLineEdit;
class QWidget;

namespace velmora::ui {

class PrefixComboBox;

/// The answer of a next-code look-up: the code, or the refusal's text.
struct NextCodeAnswer
{
    std::optional<std::string> code;
    QString error;
};

/// Looks up the next free code of a prefix and calls `done` on the UI thread with the answer, at once or later.
using NextCodeResolver = std::function<void(const std::string& prefix, std::function<void(NextCodeAnswer)> done)>;

/// The code rows of the employee form: the saved prefix list and the code field, each kept in step with the other,
/// and the prefixes removed with the "x" zone. On creation the code field is read-only and previews the next free
/// code of the prefix. Its widgets belong to the host.
class EmployeeCodeSection : public QObject
{
    Q_OBJECT

public:
    /// Without a resolver the code of a prefix is "{prefix}-001".
    EmployeeCodeSection(bool create_mode,
                        NextCodeResolver resolver,
                        const std::vector<std::string>& saved_prefixes,
                        QWidget* host);

    /// The prefix row first on creation, the code row first on edition.
    void add_rows(QFormLayout* form);
    /// Creation: the first saved prefix, else "EMP", and its code; edition: the stored code.
    void apply_initial(const QString& stored_code);
    void apply_draft(const application::EmployeeSubmission& draft);
    void fill(application::EmployeeSubmission& payload) const;

    /// The typed prefix, else the chosen item's.
    QString selected_prefix() const;
    /// Looks up the code of a prefix; `done` is not called once the section is gone.
    void resolve_code(const QString& prefix, std::function<void(NextCodeAnswer)> done);
    /// Creation only: the code of the selected prefix, written when the newest look-up answers.
    void refresh_preview();
    /// Writes the code as it is, without the field's own handling.
    void write_code(const QString& code);

    /// The prefixes removed from the list with the "x" zone, in order.
    const std::vector<std::string>& removed_prefixes() const
    {
        return m_removed_prefixes;
    }
    PrefixComboBox* prefix_combo() const
    {
        return m_prefix;
    }
    QLineEdit* code_edit() const
    {
        return m_code;
    }

private:
    void prefix_text_changed();
    void prefix_editing_finished();
    void prefix_activated(int index);
    void remove_prefix(const QString& prefix);
    void ensure_prefix_option(const QString& prefix);
    void forget_removal(const QString& prefix);
    void code_text_changed();
    void sync_prefix_from_code();

    bool m_create_mode;
    NextCodeResolver m_resolver;
    std::vector<std::string> m_removed_prefixes;
    bool m_syncing = false;
    /// Counts look-ups so only the newest answer writes the preview.
    int m_preview_request = 0;

    PrefixComboBox* m_prefix = nullptr;
    QLineEdit* m_code = nullptr;
};

} // namespace velmora::ui
