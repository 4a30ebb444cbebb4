// The custom page sizes of one settings set ("Custom Pagesizes"), as the
// store's list checks and the application lists need them.
#pragma once

#include <QVariantMap>

namespace kr::config {

// Entries of the set's custom page-size list (0 when it is absent or invalid;
// the overhead bounds apply when `set` is the store's overhead set).
int customPageCount(const QVariantMap& set);
// Whether the set holds a custom size with "Custom Pagesize ID" `id`.
bool customPageIdExists(const QVariantMap& set, long id);
// The custom page-size check of a whole set's validation: an invalid list is
// removed whole. `overheadSet` selects the overhead set's bounds.
void validateCustomPageSizes(QVariantMap* set, bool overheadSet);

}  // namespace kr::config
