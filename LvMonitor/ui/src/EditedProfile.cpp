// The profile the scan-settings window edits.
#include "lvui/EditedProfile.h"

namespace lv::ui {

// Holds the profile being edited as numeric fields plus two texts, and tells watchers when one is
// written. A field can carry an imposed value over its own one; lifting it brings the user's value
// back. Each write tells the field's watchers even if nothing changed, with a flag saying which it
// was.
EditedProfile::EditedProfile()
{
    // what the tabs show before the window has read a profile
    for (const ProfileField f :
         {ProfileField::Profile, ProfileField::Application, ProfileField::Resolutions,
          ProfileField::ColorMode, ProfileField::ButtonDefination, ProfileField::FileFormat,
          ProfileField::DoMarkerOCR, ProfileField::MarkerMode, ProfileField::PDFSearchable,
          ProfileField::PDFPageOcr, ProfileField::PDFLagOcr, ProfileField::PageSizeCode}) {
        m_fields[index(f)].value = 1;
    }
    m_fields[index(ProfileField::QTbl)].value = 3;
}

void EditedProfile::setValue(ProfileField field, long value)
{
    Field& f = m_fields[index(field)];
    const bool changed = f.value != value;
    f.value = value;
    tell(field, changed);
}

void EditedProfile::setSaveFolder(const std::string& folder)
{
    const bool changed = m_saveFolder != folder;
    m_saveFolder = folder;
    tell(ProfileField::SaveFolder, changed);
}

void EditedProfile::setFileNameHead(const std::string& head)
{
    const bool changed = m_fileNameHead != head;
    m_fileNameHead = head;
    tell(ProfileField::FileNameHead, changed);
}

void EditedProfile::impose(ProfileField field, long value)
{
    Field& f = m_fields[index(field)];
    // Imposing the same value again counts as unchanged; the field's own value is left alone
    // underneath.
    const bool changed = !f.imposed || f.imposedValue != value;
    f.imposed = true;
    f.imposedValue = value;
    tell(field, changed);
}

void EditedProfile::lift(ProfileField field)
{
    Field& f = m_fields[index(field)];
    // Lifting what was not imposed tells nobody.
    if (!f.imposed) {
        return;
    }
    f.imposed = false;
    tell(field, true);
}

void EditedProfile::setShown(ProfileField field, long value)
{
    Field& f = m_fields[index(field)];
    // Writes whichever value is in force, so an edit made while a value is imposed is lost once it
    // is lifted.
    long& target = f.imposed ? f.imposedValue : f.value;
    const bool changed = target != value;
    target = value;
    tell(field, changed);
}

void EditedProfile::watch(ProfileField field, Watcher watcher)
{
    m_watchers[index(field)].push_back(std::move(watcher));
}

void EditedProfile::tell(ProfileField field, bool changed)
{
    // by position, each watcher copied first: a watcher may write the profile again
    const std::vector<Watcher>& watchers = m_watchers[index(field)];
    // The size is read anew each round, so a watcher added to this field during the call is
    // reached too.
    for (std::size_t i = 0; i < watchers.size(); ++i) {
        const Watcher w = watchers[i];
        w(changed);
    }
}

}  // namespace lv::ui
