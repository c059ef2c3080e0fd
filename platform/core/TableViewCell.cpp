/*
 * Makes reference-counted cells that start out with no row index.
 */
#include "platform/core/TableViewCell.h"

namespace platform {

RefPtr<TableViewCell> TableViewCell::create() {
    return makeRef<TableViewCell>();
}

} // namespace platform
