/*
 * Falls back to one table-wide cell size for each row.
 */
#include "platform/core/TableViewDataSource.h"

namespace platform {

Size TableViewDataSource::tableCellSizeForIndex(TableView* table, unsigned) {
    return cellSizeForTable(table);
}

} // namespace platform
