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

namespace lv::devctl {

std::shared_ptr<const lv::settings::JobSettings> ScanControllerPort::jobSettings() const
{
    static const auto none = std::make_shared<const lv::settings::JobSettings>();
    return none;
}

}  // namespace lv::devctl
