#pragma once

#include "platform/core/Geometry.h"

namespace platform {

class TableView;
class TableViewCell;

// Feeds a table view its rows. The cell returned for an index may be a new cell (the table
// takes it) or one from dequeueCell(); null leaves the row empty.
class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    // Size of the row at an index; by default every row has cellSizeForTable's size.
    virtual Size tableCellSizeForIndex(TableView* table, unsigned idx);
    virtual Size cellSizeForTable(TableView*) { return {0, 0}; }
    virtual TableViewCell* tableCellAtIndex(TableView* table, unsigned idx) = 0;
    virtual unsigned numberOfCellsInTableView(TableView* table) = 0;
};

// Told about the table's events.
class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;
    // A tap (a touch that ended without dragging) on a cell.
    virtual void tableCellTouched(TableView* table, TableViewCell* cell) = 0;
    virtual void scrollViewDidScroll(TableView*) {}
    virtual void scrollViewDidZoom(TableView*) {}
};

} // namespace platform
