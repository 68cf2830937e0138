#pragma once

#include <QVariant>

namespace velmora::ui {

/// Whether two row identities name the same entity: equal type and value, with every integer type counted as one
/// (7 and 7L match, the number 7 and the text "7" do not). QVariant's own equality converts text to numbers.
bool same_identity(const QVariant& left, const QVariant& right);

} // namespace velmora::ui
