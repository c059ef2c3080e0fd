#pragma once

#include "platform/core/Node.h"

#include <climits>

namespace platform {

// One row of a table view, placed by its lower-left corner. The table sets its index; a cell
// handed back through dequeueCell() can be filled again for another row.
class TableViewCell : public Node {
  public:
    static constexpr unsigned kInvalidIndex = UINT_MAX;
    static RefPtr<TableViewCell> create();
    TableViewCell() = default;
    const char* className() const override { return "TableViewCell"; }

    unsigned getIdx() const { return m_idx; }
    void setIdx(unsigned idx) { m_idx = idx; }
    // Forgets the index (the cell waits for reuse).
    void reset() { m_idx = kInvalidIndex; }

  private:
    unsigned m_idx = kInvalidIndex;
};

} // namespace platform
