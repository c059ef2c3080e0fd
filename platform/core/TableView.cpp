/*
 * Shows a scrolling column of rows, holding cells only for the visible band and recycling those
 * that leave it. Reloading measures the rows into running starts; after that, movement goes
 * through placeContainer, which refreshes the cells and then tells the delegate. A touch drags the
 * rows once it passes the tap slop and otherwise picks one, and a quick release starts a timed
 * glide with friction inside the ends and a spring beyond them. Offsets are the container's
 * position: at y 0 its bottom edge meets the view's, and lower values bring higher content into
 * view.
 */
#include "platform/core/TableView.h"

#include "platform/core/Director.h"
#include "platform/core/Touch.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
const char* const kScrollTimer = "TableView.glide";
} // namespace

RefPtr<TableView> TableView::create(TableViewDataSource* dataSource, Size viewSize) {
    auto table = makeRef<TableView>(dataSource, viewSize);
    table->reloadData();
    return table;
}

TableView::TableView(TableViewDataSource* dataSource, Size viewSize)
    : m_dataSource(dataSource), m_viewSize(viewSize) {
    setContentSize(viewSize);
    m_container = Node::create();
    // With this anchor the position is the container's lower left corner, as the offset arithmetic
    // assumes.
    m_container->setAnchorPoint({0, 0});
    addChild(m_container.get());
    setTouchEnabled(true);
}

void TableView::setVerticalFillOrder(FillOrder order) {
    if (order == m_fillOrder) return;
    m_fillOrder = order;
    reloadData();
}

void TableView::setViewSize(Size size) {
    m_viewSize = size;
    setContentSize(size);
    // Applying the present offset again clamps it to the new range and fetches newly visible
    // cells. Row sizes are not asked for again.
    setContentOffset(getContentOffset());
}

Size TableView::getContainerSize() const {
    return m_container->getContentSize();
}

void TableView::layoutRows() {
    m_cellCount = m_dataSource ? m_dataSource->numberOfCellsInTableView(this) : 0;
    // Holds one entry more than there are rows: heights 40, 60 and 50 give 0, 40, 100, 150, and
    // row i lies between entries i and i + 1.
    m_rowStarts.assign(1, 0.0f);
    m_rowStarts.reserve(m_cellCount + 1);
    float maxWidth = m_viewSize.width;
    for (unsigned i = 0; i < m_cellCount; ++i) {
        const Size s = m_dataSource->tableCellSizeForIndex(this, i);
        // A negative height counts as 0, which keeps the starts ascending for the binary search in
        // rowAt.
        m_rowStarts.push_back(m_rowStarts.back() + std::max(0.0f, s.height));
        maxWidth = std::max(maxWidth, s.width);
    }
    m_container->setContentSize({maxWidth, m_rowStarts.back()});
}

void TableView::reloadData() {
    for (auto& cell : m_used)
        enqueue(cell.get());
    m_used.clear();
    layoutRows();
    // The first row starts at the top of the view (or the bottom, filling bottom-up).
    const Vec2 start =
        m_fillOrder == FillOrder::TopDown ? minContainerOffset() : maxContainerOffset();
    // Placed directly first, so setContentOffset finds no movement and fills the cells without
    // reporting a scroll.
    m_container->setPosition(start);
    setContentOffset(start);
}

// In a view 300 high, content of 1000 gives y -700, which puts the content's top at the view's
// top.
Vec2 TableView::minContainerOffset() const {
    return {std::min(0.0f, m_viewSize.width - getContainerSize().width),
            m_viewSize.height - getContainerSize().height};
}

Vec2 TableView::maxContainerOffset() const {
    return {0, 0};
}

Vec2 TableView::getContentOffset() const {
    return m_container->getPosition();
}

void TableView::restingRange(float& low, float& high) const {
    const Vec2 lo = minContainerOffset(), hi = maxContainerOffset();
    // A view 300 high with content of 200 has lo.y 100 above hi.y 0. Collapsing both to one value
    // keeps low <= high, which std::clamp requires.
    if (lo.y > hi.y) {
        // Content shorter than the view: it stays against the edge rows are filled from.
        low = high = m_fillOrder == FillOrder::TopDown ? lo.y : hi.y;
        return;
    }
    low = lo.y;
    high = hi.y;
}

void TableView::setContentOffset(Vec2 offset) {
    // A glide still running would carry the rows away from the offset set here.
    stopScrolling();
    const Vec2 lo = minContainerOffset(), hi = maxContainerOffset();
    float low, high;
    restingRange(low, high);
    offset.x = std::clamp(offset.x, lo.x, hi.x);
    offset.y = std::clamp(offset.y, low, high);
    placeContainer(offset);
}

void TableView::placeContainer(Vec2 offset) {
    const bool moved = offset != m_container->getPosition();
    m_container->setPosition(offset);
    // The cells are refreshed before the delegate is told, so it finds the rows that belong to the
    // new offset.
    updateCells();
    if (moved && m_delegate) m_delegate->scrollViewDidScroll(this);
}

unsigned TableView::rowAt(float fromStart) const {
    if (m_cellCount == 0) return 0;
    // With starts 0, 40, 100, 150, a distance of 40 gives row 1, since a row owns its start; 150
    // is clamped to row 2.
    auto it = std::upper_bound(m_rowStarts.begin(), m_rowStarts.end(), fromStart);
    const long idx = static_cast<long>(it - m_rowStarts.begin()) - 1;
    return static_cast<unsigned>(std::clamp(idx, 0L, static_cast<long>(m_cellCount) - 1));
}

Vec2 TableView::cellPosition(unsigned idx) const {
    const float total = m_rowStarts.back();
    // Rows count from the top but positions from the bottom: with heights 40, 60 and 50, row 0
    // sits at 110 and row 2 at 0.
    if (m_fillOrder == FillOrder::TopDown) return {0, total - m_rowStarts[idx + 1]};
    return {0, m_rowStarts[idx]};
}

void TableView::enqueue(TableViewCell* cell) {
    // Keeps the cell alive between leaving its parent and entering m_freed.
    RefPtr<TableViewCell> keep(cell);
    cell->removeFromParent(false);
    cell->reset();
    m_freed.push_back(keep);
}

TableViewCell* TableView::dequeueCell() {
    if (m_freed.empty()) return nullptr;
    // The table keeps a reference until the cell is placed again, through m_used.
    RefPtr<TableViewCell> cell = m_freed.back();
    m_freed.pop_back();
    // There is one slot, so taking a second cell before the first is placed gives up the table's
    // hold on the first.
    m_pendingReuse = cell;
    return cell.get();
}

void TableView::updateCells() {
    if (m_cellCount == 0) {
        for (auto& cell : m_used)
            enqueue(cell.get());
        m_used.clear();
        return;
    }
    // The visible band of the container, measured from where row 0 starts.
    const float total = m_rowStarts.back();
    const float low = -m_container->getPositionY();
    const float high = low + m_viewSize.height;
    float a, b;
    if (m_fillOrder == FillOrder::TopDown) {
        // Top-down distances run from the container's top, so the band is flipped: content 1000,
        // view 300 and offset -700 give low 700, high 1000 and a band from 0 to 300.
        a = total - high;
        b = total - low;
    } else {
        a = low;
        b = high;
    }
    a = std::max(a, 0.0f);
    // An empty band, as with a view height of 0, needs its own exit because rowAt clamps and would
    // still name a row.
    if (b <= a) {
        for (auto& cell : m_used)
            enqueue(cell.get());
        m_used.clear();
        return;
    }
    const unsigned first = rowAt(a);
    // A row that only touches the band's far edge is not visible.
    unsigned last = rowAt(b);
    if (last > first && m_rowStarts[last] >= b) --last;

    std::vector<RefPtr<TableViewCell>> keep;
    // Cells that left the band are freed before new rows are requested, so the data source can
    // reuse them in this same pass.
    for (auto& cell : m_used) {
        if (cell->getIdx() >= first && cell->getIdx() <= last)
            keep.push_back(cell);
        else
            enqueue(cell.get());
    }
    m_used.swap(keep);

    for (unsigned idx = first; idx <= last; ++idx) {
        if (cellAtIndex(idx)) continue;
        TableViewCell* cell = m_dataSource ? m_dataSource->tableCellAtIndex(this, idx) : nullptr;
        // Takes its reference before m_pendingReuse lets go, or a recycled cell could be destroyed
        // in between.
        RefPtr<TableViewCell> owned(cell);
        m_pendingReuse.reset();
        // A row without a cell stays blank and is asked for again at the next update.
        if (!cell) continue;
        if (cell->getParent()) cell->removeFromParent(false);
        cell->setIdx(idx);
        cell->setAnchorPoint({0, 0});
        cell->setPosition(cellPosition(idx));
        m_container->addChild(cell);
        m_used.push_back(owned);
    }
    // New cells were appended behind the kept ones; sorting restores row order for visibleCells.
    std::sort(m_used.begin(), m_used.end(),
              [](const RefPtr<TableViewCell>& x, const RefPtr<TableViewCell>& y) {
                  return x->getIdx() < y->getIdx();
              });
}

TableViewCell* TableView::cellAtIndex(unsigned idx) const {
    for (const auto& cell : m_used)
        if (cell->getIdx() == idx) return cell.get();
    return nullptr;
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> cells;
    for (const auto& cell : m_used)
        cells.push_back(cell.get());
    return cells;
}

void TableView::registerWithTouchDispatcher() {
    Director::getInstance().getTouchDispatcher().addTargetedDelegate(this, 0, false);
}

bool TableView::onTouchBegan(Touch* touch) {
    // One finger at a time: a second touch is refused while the first is tracked.
    if (m_tracking || !isRunning()) return false;
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    const Vec2 local = convertToNodeSpace(touch->getLocation());
    if (!Rect(0, 0, m_viewSize.width, m_viewSize.height).containsPoint(local)) return false;
    // A finger on gliding rows catches them; that touch picks no row.
    m_touchStoppedGlide = m_scrolling;
    stopScrolling();
    m_tracking = true;
    m_touchMoved = false;
    m_dragging = false;
    m_touchStart = touch->getLocation();
    m_lastDelta = {0, 0};
    m_samples.clear();
    recordDragSample();
    return true;
}

void TableView::recordDragSample() {
    const double now = Director::getInstance().getTotalTime();
    // Samples older than the fling window never matter again.
    while (m_samples.size() > 1 && now - m_samples[1].time > kFlingWindow)
        m_samples.erase(m_samples.begin());
    // Samples the container and not the finger, so pulling against an end builds up no speed.
    m_samples.push_back({now, m_container->getPositionY()});
}

void TableView::onTouchMoved(Touch* touch) {
    if (!m_tracking) return;
    Vec2 delta = touch->getDelta();
    if (!m_touchMoved) {
        const Vec2 d = touch->getLocation() - m_touchStart;
        if (std::hypot(d.x, d.y) <= kTapSlop) return;
        // Becoming a drag: the movement so far counts, so the rows stay under the finger.
        m_touchMoved = true;
        m_dragging = true;
        delta = d;
    }
    m_lastDelta = delta;
    // The offset is clamped, so a drag stops at the ends; only a glide can run past them.
    setContentOffset(getContentOffset() + Vec2(0, delta.y));
    recordDragSample();
}

void TableView::onTouchEnded(Touch* touch) {
    if (!m_tracking) return;
    m_tracking = false;
    if (m_touchMoved) {
        m_dragging = false;
        onDragEnded(m_lastDelta);
        return;
    }
    if (m_touchStoppedGlide || !m_delegate || m_cellCount == 0) return;
    const Vec2 p = m_container->convertToNodeSpace(touch->getLocation());
    const float total = m_rowStarts.back();
    const float fromStart = m_fillOrder == FillOrder::TopDown ? total - p.y : p.y;
    // A tap on the empty part of a view taller than its rows picks nothing.
    if (fromStart < 0 || fromStart > total) return;
    if (TableViewCell* cell = cellAtIndex(rowAt(fromStart))) {
        // The delegate may let go of the table during the callback.
        RefPtr<TableView> keep(this);
        m_delegate->tableCellTouched(this, cell);
    }
}

// Unlike a normal end, this neither starts a glide nor picks a row; the rows stay where the drag
// left them.
void TableView::onTouchCancelled(Touch*) {
    m_tracking = false;
    m_dragging = false;
    m_samples.clear();
}

void TableView::onDragEnded(Vec2) {
    if (m_samples.empty()) return;
    const Director& director = Director::getInstance();
    const double now = director.getTotalTime();
    const DragSample last = m_samples.back();
    DragSample base = last;
    // Samples run from old to new, so the first match is the oldest one within the window before
    // the last. Moving from 100 to 112 in 0.05 s gives a speed of 240 per second.
    for (const DragSample& s : m_samples)
        if (last.time - s.time <= kFlingWindow) {
            base = s;
            break;
        }
    m_samples.clear();
    // The finger rested before lifting: the rows stay.
    if (now - last.time > kFlingWindow) return;
    // A drag seen within one frame counts as one frame's movement.
    double span = last.time - base.time;
    const double frame =
        director.getAnimationInterval() > 0 ? director.getAnimationInterval() : 1.0 / 60.0;
    if (span < frame / 2) span = frame;
    const float speed =
        std::clamp(static_cast<float>((last.y - base.y) / span), -kMaxFlingSpeed, kMaxFlingSpeed);
    if (std::fabs(speed) < kStopSpeed) return;
    m_speed = speed;
    m_scrolling = true;
    schedule(kScrollTimer, [this](float dt) { glide(dt); });
}

void TableView::glide(float dt) {
    // Small steps keep the spring steady whatever the frame time.
    constexpr float kStep = 1.0f / 120.0f;
    // After a long pause the rows advance by a quarter of a second at most, which is about 30
    // steps.
    dt = std::clamp(dt, 0.0f, 0.25f);
    RefPtr<TableView> keep(this); // the delegate hears of every step and may drop the table
    // The flag is read again before each step, because the step or a delegate's call can end the
    // glide.
    while (m_scrolling && dt > 0) {
        const float h = std::min(dt, kStep);
        glideStep(h);
        dt -= h;
    }
}

void TableView::glideStep(float h) {
    float low, high;
    restingRange(low, high);
    const Vec2 at = m_container->getPosition();
    float y = at.y;
    bool done = false;
    if (y >= low && y <= high) {
        // Exact for the step's length, so the glide covers the same ground at any frame rate.
        const float friction = -std::log(kGlideDecay) * 60.0f;
        const float decay = std::exp(-friction * h);
        // kGlideDecay is the share of speed kept per 1/60 s. With 0.95, for example, friction is
        // about 3.08, and a speed of 600 would cover about 195 units in all.
        y += m_speed * (1 - decay) / friction;
        m_speed *= decay;
        if (y < low || y > high) {
            // With bouncing on, y stays past the end and the next step takes the spring branch.
            if (!m_bounceable) {
                y = std::clamp(y, low, high);
                done = true;
            }
        } else if (std::fabs(m_speed) < kStopSpeed) {
            done = true;
        }
    } else {
        // Past an end: a critically damped spring pulls the rows back to it.
        const float bound = y > high ? high : low;
        const float before = y - bound;
        const float k = kBounceStiffness;
        m_speed += (-k * k * before - 2 * k * m_speed) * h;
        y += m_speed * h;
        const float after = y - bound;
        const float limit = kMaxOverscroll * m_viewSize.height;
        // A change of sign means the spring has carried the rows across the end; they snap to it
        // instead of swinging through.
        if ((after > 0) != (before > 0) || std::fabs(after) < 0.5f) {
            y = bound;
            done = true;
        } else if (std::fabs(after) > limit) {
            y = bound + (after > 0 ? limit : -limit);
            m_speed = 0;
        }
    }
    // setContentOffset would not do here: it stops the glide and clamps the overscroll away.
    placeContainer({at.x, y});
    if (done) {
        m_scrolling = false;
        m_speed = 0;
        unschedule(kScrollTimer);
    }
}

void TableView::stopScrolling() {
    if (!m_scrolling) return;
    // Cleared before the container is placed, so a delegate that sets an offset in response does
    // not come back through here.
    m_scrolling = false;
    m_speed = 0;
    unschedule(kScrollTimer);
    float low, high;
    restingRange(low, high);
    const Vec2 at = m_container->getPosition();
    // Rows caught past an end go straight to it, as no spring is left to bring them back.
    placeContainer({at.x, std::clamp(at.y, low, high)});
}

} // namespace platform
