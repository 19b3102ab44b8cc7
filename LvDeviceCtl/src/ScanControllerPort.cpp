// The sheet array shared by the device threads and the scan controller.
#include "lvdevctl/ScanControllerPort.h"

std::size_t LvSheetArray::count() const
{
    std::lock_guard lock(m_mutex);
    return m_sheets.size();
}

void LvSheetArray::put(const LV_SHEET_IMG& sheet, std::size_t position)
{
    std::lock_guard lock(m_mutex);
    if (m_sheets.size() < position || position == 0) {
        m_sheets.push_back(sheet);
    } else {
        m_sheets.insert(m_sheets.begin() + static_cast<std::ptrdiff_t>(position - 1), sheet);
    }
}

bool LvSheetArray::update(std::size_t index, const std::function<void(LV_SHEET_IMG&)>& fn)
{
    std::lock_guard lock(m_mutex);
    if (index >= m_sheets.size()) {
        return false;
    }
    fn(m_sheets[index]);
    return true;
}

bool LvSheetArray::read(std::size_t index, LV_SHEET_IMG* out) const
{
    std::lock_guard lock(m_mutex);
    if (index >= m_sheets.size() || !out) {
        return false;
    }
    *out = m_sheets[index];
    return true;
}

bool LvSheetArray::remove(std::size_t index)
{
    std::lock_guard lock(m_mutex);
    if (index >= m_sheets.size()) {
        return false;
    }
    m_sheets.erase(m_sheets.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

LvA3Half::~LvA3Half() { release(); }

void LvA3Half::set(LVIMG* image, const ImageDescription* desc)
{
    ImageDescription* copy = nullptr;
    if (desc != nullptr && (copy = NewImageDescription()) != nullptr) {
        *copy = *desc;
    }
    std::lock_guard lock(m_mutex);
    DisposeLVIMG(m_image);
    DisposeImageDescription(m_desc);
    m_image = image;
    m_desc = copy;
}

bool LvA3Half::take(LVIMG** image, ImageDescription** desc)
{
    std::lock_guard lock(m_mutex);
    const bool whole = m_image != nullptr && m_desc != nullptr;
    if (!whole) {
        DisposeLVIMG(m_image);
        DisposeImageDescription(m_desc);
        m_image = nullptr;
        m_desc = nullptr;
    }
    *image = m_image;
    *desc = m_desc;
    m_image = nullptr;
    m_desc = nullptr;
    return whole;
}

void LvA3Half::release()
{
    std::lock_guard lock(m_mutex);
    DisposeLVIMG(m_image);
    DisposeImageDescription(m_desc);
    m_image = nullptr;
    m_desc = nullptr;
}

bool LvA3Half::held() const
{
    std::lock_guard lock(m_mutex);
    return m_image != nullptr && m_desc != nullptr;
}

namespace lv::devctl {

void ScanControllerPort::setA3Image(LVIMG* image, const ImageDescription*) { DisposeLVIMG(image); }

bool ScanControllerPort::takeA3Image(LVIMG** image, ImageDescription** desc)
{
    *image = nullptr;
    *desc = nullptr;
    return false;
}

std::shared_ptr<const lv::settings::JobSettings> ScanControllerPort::jobSettings() const
{
    static const auto none = std::make_shared<const lv::settings::JobSettings>();
    return none;
}

}  // namespace lv::devctl
