// The save-to-folder page view and thumbnail strip.
#include "lvfolder/STFViews.h"

#include "lvplat/NotificationCenter.h"

#include <QKeyEvent>

namespace lv::folder {

namespace {

// Lets the rest of the program follow the thumbnail strip: a click or key goes to the base class
// first and is announced afterwards, while Escape is announced under its own name and goes no
// further.
void postLocal(const char* name)
{
    lv::plat::NotificationCenter::defaultCenter().post({name, nullptr, nullptr});
}

}  // namespace

void STFThumbView::mousePressEvent(QMouseEvent* event)
{
    STOThumbView::mousePressEvent(event);
    postLocal(kMouseDownNotification);
}

void STFThumbView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        postLocal(kThumbEscapeNotification);
        return;
    }
    STOThumbView::keyPressEvent(event);
    postLocal(kMouseDownNotification);
}

}  // namespace lv::folder
