#pragma once

#include "platform/core/Layer.h"
#include "platform/core/TableViewCell.h"
#include "platform/core/TableViewDataSource.h"

#include <vector>

namespace platform {

// A vertically scrolling list of rows fed by a data source. Only the rows inside the view
// exist as cells; rows that scroll out wait in a queue for reuse. The content is a container
// node whose y is the content offset: at the top-most offset the first row touches the top of
// the view (rows are filled top-down).
class TableView : public Layer {
  public:
    enum class FillOrder { TopDown, BottomUp };
    // A touch that moves further than this is a drag, not a tap.
    static constexpr float kTapSlop = 7.0f;
    // A released drag keeps the rows gliding at its speed (design units a second, capped),
    // slowing by this factor every 1/60 s, and stops below kStopSpeed.
    static constexpr float kMaxFlingSpeed = 3000.0f;
    static constexpr float kGlideDecay = 0.95f;
    static constexpr float kStopSpeed = 5.0f;
    // Only the finger's movement in this last stretch of time sets the glide's speed; a finger
    // that rested this long before lifting leaves the rows where they are.
    static constexpr double kFlingWindow = 0.1;
    // Past an end, a spring of this stiffness (rad/s, critically damped) brings the rows back;
    // they never travel further past than this share of the view's height.
    static constexpr float kBounceStiffness = 18.0f;
    static constexpr float kMaxOverscroll = 0.25f;

    static RefPtr<TableView> create(TableViewDataSource* dataSource, Size viewSize);
    TableView(TableViewDataSource* dataSource, Size viewSize);
    const char* className() const override { return "TableView"; }

    void setDataSource(TableViewDataSource* dataSource) { m_dataSource = dataSource; }
    TableViewDataSource* getDataSource() const { return m_dataSource; }
    void setDelegate(TableViewDelegate* delegate) { m_delegate = delegate; }
    TableViewDelegate* getDelegate() const { return m_delegate; }
    void setVerticalFillOrder(FillOrder order);
    FillOrder getVerticalFillOrder() const { return m_fillOrder; }

    Size getViewSize() const { return m_viewSize; }
    void setViewSize(Size size);
    // Asks the data source again for everything; back to the first row at the top.
    void reloadData();
    // The container's offset; clamped to the scrollable range. Stops any glide or bounce.
    void setContentOffset(Vec2 offset);
    Vec2 getContentOffset() const;
    Vec2 minContainerOffset() const;
    Vec2 maxContainerOffset() const;
    Node* getContainer() const { return m_container.get(); }
    Size getContainerSize() const;

    // A cell waiting for reuse, or null.
    TableViewCell* dequeueCell();
    // The cell shown for a row, or null when the row is not visible.
    TableViewCell* cellAtIndex(unsigned idx) const;
    unsigned numberOfCells() const { return m_cellCount; }
    // The cells that exist now, in row order.
    std::vector<TableViewCell*> visibleCells() const;

    // Whether the backend clips drawing to the view rectangle.
    void setClippingToBounds(bool clip) {
        markSceneChanged();
        m_clipping = clip;
    }
    bool isClippingToBounds() const { return m_clipping; }
    void setBounceable(bool bounce) { m_bounceable = bounce; }
    bool isBounceable() const { return m_bounceable; }
    bool isDragging() const { return m_dragging; }
    bool isTouchMoved() const { return m_touchMoved; }
    // Whether the rows are still gliding after a drag or springing back from past an end.
    bool isScrolling() const { return m_scrolling; }
    // The glide's speed in design units a second (positive: the rows move up).
    float getScrollSpeed() const { return m_speed; }
    // Holds the rows where they are now, back inside the scrollable range.
    void stopScrolling();

    void registerWithTouchDispatcher() override;
    bool onTouchBegan(Touch* touch) override;
    void onTouchMoved(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;
    void onTouchCancelled(Touch* touch) override;

  protected:
    // A drag just ended with this last movement per phase; inertia and bounce go here.
    virtual void onDragEnded(Vec2 lastDelta);

  private:
    void layoutRows();
    // Moves the container without clamping (a bounce shows the rows past an end).
    void placeContainer(Vec2 offset);
    // The range the container's y may rest in (both the same for a list shorter than the view).
    void restingRange(float& low, float& high) const;
    void glide(float dt);
    void glideStep(float dt);
    void recordDragSample();
    void updateCells();
    unsigned rowAt(float fromTop) const;
    Vec2 cellPosition(unsigned idx) const;
    void enqueue(TableViewCell* cell);

    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_delegate = nullptr;
    Size m_viewSize;
    FillOrder m_fillOrder = FillOrder::TopDown;
    RefPtr<Node> m_container;
    std::vector<float> m_rowStarts; // per row, distance from the content top; plus the total
    unsigned m_cellCount = 0;
    std::vector<RefPtr<TableViewCell>> m_used;
    std::vector<RefPtr<TableViewCell>> m_freed;
    RefPtr<TableViewCell> m_pendingReuse; // a dequeued cell until the data source returns
    bool m_clipping = true;
    bool m_bounceable = true;
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_touchMoved = false;
    Vec2 m_touchStart;
    Vec2 m_lastDelta;
    bool m_scrolling = false;
    bool m_touchStoppedGlide = false; // the touch caught gliding rows: it is not a tap
    float m_speed = 0;
    struct DragSample {
        double time;
        float y; // the container's y then
    };
    std::vector<DragSample> m_samples;
};

} // namespace platform
