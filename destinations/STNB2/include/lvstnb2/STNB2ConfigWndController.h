// The note document destination's settings window ("STNB2ConfigWnd"): searchable PDF on or
// off, the recognition language (the list the strings table gives, each with its flag) and
// all pages or the first page only. OK saves the choices into the setting file's "Lumivane
// Settings"; closing frees the settings record and tells the opener. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvstnb2/STNB2Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lv::stnb2 {

/// A language of the list: its id and its flag picture's file name.
using LanguageEntry = std::pair<int, std::string>;

/// The languages the strings table lists ("JLang_1".."JLang_8" with a Japanese engine,
/// "ELang_1".."ELang_7" otherwise), up to the first id 0; unknown ids are entered as
/// English (10, "en.png").
std::vector<LanguageEntry> languageEntries(std::int32_t engineMask);

class STNB2ConfigWndController : public lv::plat::LvMonitorWndController
{
public:
    enum class OpenedBy
    {
        ZarerAror,  // "NotificationFromSettingToHopdeck" with the label when it closes
        Manager,    // runSTNB2ConfigForCarbon: "NotificationFromSetting"
    };
    /// How the window tells its opener that it closed: notification name and object.
    using Notify = std::function<void(const char* name, const std::string& object)>;

    STNB2ConfigWndController(OpenedBy opener, EngineMaskFn engineMask, Notify notify);
    ~STNB2ConfigWndController() override;

    /// Centres and shows the window.
    void showWindow();

    bool isDoOCR() const { return m_iIsDoSearchablePDF == 1; }
    void setIsDoOCR(bool on);
    int ocrLanguage() const;
    void setOcrLanguage(int index);
    int ocrMode() const { return m_iSearchablePDFMode == 0 ? 1 : 0; }
    void setOcrMode(int mode);
    bool bEnableChooseLanguage() const { return m_bEnableChooseLanguage; }
    void setBEnableChooseLanguage(bool on);

    void actOK();
    void actCancel();
    void actHelp();
    void close();
    const std::vector<LanguageEntry>& languages() const { return m_arrLanguageID; }

protected:
    bool windowShouldClose() override;

private:
    void buildWindow();
    void setConfig();
    void addItemToBtnTextLanguageMenu();
    void showValues();

    QCheckBox* m_btnSearchablePDF = nullptr;
    QComboBox* m_btnTextLanguage = nullptr;
    QLabel* m_txtSearchMode = nullptr;
    QLabel* m_txtSelectLang = nullptr;
    QRadioButton* m_radioFirstPage = nullptr;
    QRadioButton* m_radioAllPages = nullptr;
    std::vector<LanguageEntry> m_arrLanguageID;
    bool m_bEnableChooseLanguage = false;
    int m_iSearchablePDFMode = -1;
    int m_iIsDoSearchablePDF = -1;
    int m_iLanguageValue = -1;
    STNB2PlistInfo m_configWndInfo;
    std::int32_t m_nEGInUseNumber = 0;
    OpenedBy m_opener;
    Notify m_notify;
    bool m_closed = false;
};

}  // namespace lv::stnb2
