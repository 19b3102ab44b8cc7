// The print destination's principal object, shared by both print bundles: it checks the
// files it is given, turns JPEG files into PDF files, has its print engine print them, keeps
// the choices, deletes or keeps the scanned files, reports the run's code over the session
// bus ("Application return code") and ends PrintRelay, at once or, when the Zarer Aror
// started the run and is still there, once the Zarer Aror has answered from the manager. In
// settings mode it opens the settings window. Main thread.
#pragma once

#include "lvdest/DestinationBundleApi.h"
#include "lvdestcommon/ZarerArorReport.h"
#include "lvprint/STPConfigWindowController.h"
#include "lvprint/STPPlistInfo.h"

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QWidget;

namespace lv::print {

inline constexpr const char* kApplicationReturnCode = "Application return code";
inline constexpr const char* kHopdeckReturnCode = "Hopdeck return code";
inline constexpr const char* kOpenPrintPanel = "Open Print Panel";

class STPParcel;

/// How a print bundle prints: the part that differs between the two bundles.
class PrintEngine
{
public:
    virtual ~PrintEngine() = default;
    /// Prints parcel.printFiles() (PDF files): ends with parcel.printFinished() after a
    /// finished print or parcel.showDeleteFileMessage() after a cancelled one.
    virtual void runPlugIn(STPParcel& parcel) = 0;
    /// The print panel again (the cancel question's "Cancel").
    virtual void openSTPPanel(STPParcel& parcel) = 0;
};

class STPParcel
{
public:
    /// host: the loading program's table (copied; may be null); program: who that is.
    STPParcel(const LvDestinationHost* host, std::unique_ptr<PrintEngine> engine,
              PrintHost program = currentHost());
    ~STPParcel();
    STPParcel(const STPParcel&) = delete;
    STPParcel& operator=(const STPParcel&) = delete;

    /// The entry: opWnd 1 prints the files, 0 opens the settings window (into *windowRef
    /// when withWindowRef). 0 or a negative code; a failure reports 1.
    [[nodiscard]] int initial(const std::vector<std::string>& files, int opWnd, bool withWindowRef,
                              void** windowRef);
    [[nodiscard]] int runSTP();
    /// After a finished print: the choices of gPlugSetting stored and saved, the scanned files
    /// deleted unless left, code 0.
    void printFinished();
    /// After a cancelled print: the question whether to delete the scanned files, then code 1;
    /// its Cancel brings the print panel back.
    void showDeleteFileMessage();
    /// Removes the converted files' folder, reports `code` and ends PrintRelay (see above).
    void closeSTPPanel(int code);
    [[nodiscard]] int runSTPConfig();
    [[nodiscard]] int runSTPConfig(void** windowRef);
    void releaseWndController();
    int getRunResult() const { return 0; }
    /// The code closeSTPPanel reported; -1 before.
    int reportedCode() const { return m_reportedCode; }

    /// The conversion window, shown around the conversion.
    void showConvertSessionWnd();
    void closeConvertSessionWnd();
    QWidget* convertWindow() const { return m_convertWnd.get(); }

    const std::vector<std::string>& printFiles() const { return m_arrPrintFileArray; }
    int printFileType() const { return m_nPrintFileType; }
    const PrintHost& program() const { return m_program; }
    STPConfigWindowController* configController() const { return m_clConfigController.get(); }

private:
    int runEntry(const std::vector<std::string>& files, int opWnd, bool withWindowRef,
                 void** windowRef);
    int convertReceivedJpegs(bool withWindowRef);
    bool loadConvertingWindow();
    void deleteScannedFiles();
    bool makeConfigController();
    void postLocal(const char* name, const char* object);
    void terminateHost();

    LvDestinationHost m_host{};
    std::unique_ptr<PrintEngine> m_engine;
    PrintHost m_program;
    std::unique_ptr<STPConfigWindowController> m_clConfigController;
    std::vector<std::string> m_arrOriginFile;
    int m_iOriginFileType = 0;
    std::vector<std::string> m_arrPrintFileArray;
    int m_nPrintFileType = 0;
    std::unique_ptr<QWidget> m_convertWnd;
    QProgressBar* m_convertPI = nullptr;
    QLabel* m_convertTextF = nullptr;
    bool m_observingOpenPanel = false;
    int m_reportedCode = -1;
    lv::dest::ZarerArorReport m_zarerAror;  // the report and answer in launch mode 2
};

}  // namespace lv::print
