// An item view whose rows are dragged to reorder them: a quick drag starts as surely as a slow
// one. Main thread.
#pragma once

#include <QAbstractItemView>
#include <QMouseEvent>

namespace lv::plat {

/// `View` (QTableView, QTableWidget...) that starts its drag on the first move far enough
/// from the press. Qt's views only get ready to drag on the first move after a press and
/// start the drag on a later one; the window system merges the moves of a quick drag, which
/// may then bring no later move before the release, and the rows stay as they were.
template <class View>
class QuickDragView : public View
{
public:
    using View::View;

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const bool ready = this->state() == QAbstractItemView::DraggingState;
        View::mouseMoveEvent(event);
        if (!ready && this->state() == QAbstractItemView::DraggingState) {
            View::mouseMoveEvent(event);  // starts the drag when the move is far enough
        }
    }
};

}  // namespace lv::plat
