// The profile the scan-settings window edits: every value its tabs and option windows show,
// the value an extension application imposes beside the profile's own, whether the window is
// loading it, and a signal per field. The settings window loads it from the settings store
// and saves it back; the tab views and the option windows read and write it and follow its
// signals, so none of them holds a value of its own. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv::ui {

/// The fields of the edited profile, named after the settings they are saved to. Numbers are
/// kept as the window keeps them: the stored values, except the chosen profile and
/// application (their pop-up positions plus 1) and the paper size (1-10, or 11 plus the
/// custom size's position); the continue-scan switches and the mixed-size choices are bit
/// sets of their two settings.
enum class ProfileField : int
{
    // the profile area and the application tab
    Profile,
    Application,
    // the save-folder tab and its file-name window
    SaveFolder,    // text: saveFolder()
    FileNameHead,  // text: fileNameHead()
    FileIndexDigits,
    FileNamingMethod,
    // the scanning tab and its read-mode window
    Resolutions,
    ColorMode,
    ButtonDefination,
    ContinueScan,  // bit 0 the setting's, bit 1 the K6200's
    MMR2,
    DocumentMode,
    SkipBlankPage,
    KatamukiHosei,
    MukiHosei,
    // the file-option tab and its file-format window
    FileFormat,
    DoMarkerOCR,
    MarkerMode,
    PDFSearchable,
    PDFPageOcr,
    PDFLagOcr,
    FileSplit,
    SplitPageNumber,
    // the paper-size tab and the carrier-sheet window's three values
    PageSizeCode,
    MixedPaperSizeScan,  // bits 0-1 the setting's choice, bits 2-3 the multi-feed one's
    CSProcessMode,
    CSPageSizeCode,
    CSCustomPagesizeCode,
    // the compression tab
    QTbl,
};
inline constexpr std::size_t kProfileFieldCount = static_cast<std::size_t>(ProfileField::QTbl) + 1;

class EditedProfile
{
public:
    /// Told of each write of its field: `changed` when the field's value, imposed value or
    /// imposition differs from before (a write of the same value says false, a lift of no
    /// imposition says nothing).
    using Watcher = std::function<void(bool changed)>;

    EditedProfile();
    EditedProfile(const EditedProfile&) = delete;
    EditedProfile& operator=(const EditedProfile&) = delete;

    // ---- The profile's values (the ones saved)
    long value(ProfileField field) const { return m_fields[index(field)].value; }
    void setValue(ProfileField field, long value);
    /// The save folder (none until the window read one), and the file name's head.
    const std::optional<std::string>& saveFolder() const { return m_saveFolder; }
    void setSaveFolder(const std::string& folder);
    const std::string& fileNameHead() const { return m_fileNameHead; }
    void setFileNameHead(const std::string& head);

    // ---- Values an extension application imposes (the resolution, the colour mode, the
    // ---- file format and the compression): shown instead of the profile's, never saved
    bool imposed(ProfileField field) const { return m_fields[index(field)].imposed; }
    /// `value` is imposed from now on (one signal for both).
    void impose(ProfileField field, long value);
    /// The profile's own value is shown again (a signal only when one was imposed).
    void lift(ProfileField field);
    long imposedValue(ProfileField field) const { return m_fields[index(field)].imposedValue; }
    /// What the tab shows: the imposed value while one is imposed, else the profile's.
    long shown(ProfileField field) const
    {
        const Field& f = m_fields[index(field)];
        return f.imposed ? f.imposedValue : f.value;
    }
    /// A choice in the tab: it becomes the imposed value while one is imposed, else the
    /// profile's.
    void setShown(ProfileField field, long value);

    // ---- Loading
    /// The window is filling the profile in from the store (or refreshing it): a stored
    /// value is taken as it is where a user's choice would be refused.
    bool loading() const { return m_loading; }
    void setLoading(bool loading) { m_loading = loading; }
    /// The window has filled the profile in: a change from now on is the user's, and the
    /// questions and notes a choice brings are shown.
    bool loaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }

    // ---- Signals
    /// `watcher` hears every later write of `field`. Watchers are kept for the profile's
    /// life: the window that owns the profile builds those who watch it and lets them go
    /// before it.
    void watch(ProfileField field, Watcher watcher);

private:
    struct Field
    {
        long value = 0;
        bool imposed = false;
        long imposedValue = 0;
    };

    static std::size_t index(ProfileField field) { return static_cast<std::size_t>(field); }
    void tell(ProfileField field, bool changed);

    std::array<Field, kProfileFieldCount> m_fields{};
    std::optional<std::string> m_saveFolder;
    std::string m_fileNameHead;
    bool m_loading = false;
    bool m_loaded = false;
    std::array<std::vector<Watcher>, kProfileFieldCount> m_watchers;
};

}  // namespace lv::ui
