#pragma once
// The description texts the Info page shows: a field's own lines and a
// table's description (its fields with type and size, then its indexes with
// their option words). Columns are laid out printf-style for a fixed-pitch
// font; a padded column grows with a longer value and never cuts it.
//
// Pure functions over field and index definitions, so they need no database.
// Any thread.

#include "data/access/Catalog.h"
#include "platform/dataset/FieldDef.h"

#include <QString>
#include <QStringList>
#include <vector>

// "Field:   name", "Type:    type name", and "Size:    n" when the size is
// above 0. The comment output (when given) is set to the field's comment,
// which is always empty here.
QStringList DescribeFieldDef(const TFieldDef& fieldDef, QString* comment = nullptr);

// The option words of an index in their fixed order (Primary Unique
// Descending Expression CaseInsensitive Maintained), separated by one blank.
QString IndexOptionWords(unsigned options);

// The whole table description; tableText is the table node's text.
QStringList DescribeTable(const QString& tableText, const TFieldDefs& fieldDefs,
                          const std::vector<TIndexDef>& indexDefs);
