/*
 * Compares two row identities held in QVariant, first as integers of whatever width and then
 * strictly by type and value.
 */
#include "velmora/ui/common/row_identity.h"

namespace velmora::ui {

namespace {

bool is_integer(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

bool same_identity(const QVariant& left, const QVariant& right)
{
    if (is_integer(left) && is_integer(right)) {
        return left.toLongLong() == right.toLongLong();
    }
    if (left.metaType() != right.metaType()) {
        return false;
    }
    // Two invalid variants share the invalid type and match here without a value comparison, so
    // two missing identities are equal.
    return !left.isValid() || left == right;
}

} // namespace velmora::ui
