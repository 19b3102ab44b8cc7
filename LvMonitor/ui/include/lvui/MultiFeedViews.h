// The multi-feed review's views: the strip of page thumbnails with the multi-fed sheet's
// delete/keep panel, the two pictures behind the strip and the window, and the help link.
// The strip takes every position and size from the window's template views, so the form
// decides the layout. Main thread only.
#pragma once

#include <QImage>
#include <QLabel>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace lv::ui {

class MultiFeedHost;

/// One shown sheet.
struct LvMultiFeedThumbnail
{
    std::filesystem::path urlFace;
    std::filesystem::path urlBack;  // a united carrier sheet: the united picture
    std::int32_t nImgStatus = 0;
    std::int32_t nImgIndex = 0;  // the page number drawn under it
    bool bUnitImage = false;
    bool bFaceIsWhite = false;
    bool bBackIsWhite = false;
    struct
    {
        std::int32_t iRotate = 0;
        std::int32_t iA3Mode = 0;
        std::int32_t iA3UniteOrder = 1;
        bool bIsA3First = false;
    } A3Info;
};

/// Which half of a united carrier-sheet picture shows the chosen face: 0 left, 1 right,
/// 2 upper, 3 lower.
int getShowPosition(int frontOrBack, int rotate, int a3UniteOrder);

class LvMultiFeedImageListView : public QWidget
{
public:
    explicit LvMultiFeedImageListView(QWidget* parent = nullptr);

    /// Loads the texts and pictures.
    void awake();
    /// Builds the thumbnails from the controller's review.
    void setController(MultiFeedHost* controller);
    /// 0 fronts, 1 backs.
    void displayFaceOrBack(int frontOrBack);
    const std::vector<LvMultiFeedThumbnail>& getArrImgList() const { return m_arrImgList; }
    bool multiDelete() const { return m_bMultiDelete; }
    std::int32_t startDrawImage() const { return m_nStartDrawImage; }
    /// The number drawn after every page label ("n / total").
    std::int32_t labelTotal() const;
    /// The delete and keep areas of the panel, in the strip's coordinates (empty before the
    /// panel is drawn).
    QRect deleteArea() const;
    QRect keepArea() const;
    /// The strip's width for its thumbnails.
    int stripWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool marked(const LvMultiFeedThumbnail& t) const;
    QRect cellTemplate(const char* name, int cellX) const;
    void numberPages();

    MultiFeedHost* m_controller = nullptr;  // not owned
    std::int32_t m_nFrontOrBack = 0;
    std::int32_t m_nSingleOrDouble = 0;
    QRect m_rectDeleteBackground;
    QString m_strMultiMessage, m_strDeleteTitle, m_strDeleteMessage, m_strUnDeleteTitle,
        m_strUnDeleteMessage, m_strBlank;
    QImage m_imgBackground, m_imgDelete, m_imgMulti, m_imgSame, m_imgUnDeleteBackground,
        m_imgDeleteBackground;
    std::vector<LvMultiFeedThumbnail> m_arrImgList;
    std::int32_t m_nIMFRNoneCount = 0;
    std::int32_t m_nStartDrawImage = 0;
    bool m_bMultiDelete = false;
};

/// A picture stretched over the whole view.
class LvMultiFeedPictureView : public QWidget
{
public:
    explicit LvMultiFeedPictureView(QWidget* parent = nullptr) : QWidget(parent) {}
    void setImage(const QImage& image)
    {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

/// The frame behind the strip ("MultiImageListBack").
class LvMultiFeedImageListBackView : public LvMultiFeedPictureView
{
public:
    explicit LvMultiFeedImageListBackView(QWidget* parent = nullptr);
};

/// The window's background ("MultiWndBack").
class LvMultiFeedWndBackView : public LvMultiFeedPictureView
{
public:
    explicit LvMultiFeedWndBackView(QWidget* parent = nullptr);
};

/// The help link on how to scan the rest of the stack.
class LvMultiFeedHelpTextField : public QLabel
{
public:
    explicit LvMultiFeedHelpTextField(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace lv::ui
