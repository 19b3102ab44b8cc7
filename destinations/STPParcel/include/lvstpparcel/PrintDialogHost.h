// The print dialog as the printing system runs it with a print-dialog extension: the plug-in
// opened from its folder, its factory and dialog-extension object found through its
// Info.plist, and the object driven through one dialog (prologue, initialize, sync, open, the
// dialog, close, sync, summary, terminate, release) with a print session whose settings
// ticket is a keyed store of byte blobs. Main thread.
#pragma once

#include "lvdest/PrintDialogExtensionApi.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QPrinter;

namespace lv::stpparcel {

/// The print settings ticket: blobs by key.
class PrintTicket
{
public:
    void set(const std::string& key, std::vector<std::uint8_t> bytes)
    {
        m_items[key] = std::move(bytes);
    }
    const std::vector<std::uint8_t>* find(const std::string& key) const;
    void clear() { m_items.clear(); }

private:
    std::map<std::string, std::vector<std::uint8_t>> m_items;
};

class PrintDialogHost
{
public:
    /// Opens the plug-in at `plugin` (its Info.plist and its library, which stays loaded for
    /// the life of the process). false when it cannot be.
    bool createPlugIn(const std::filesystem::path& plugin);
    /// An exported function of the opened plug-in, or null.
    void* findFunction(const char* name) const;

    /// Runs the print dialog for `printer` with the plug-in's pane as a tab in place of the
    /// dialog's own copies-and-pages tab. true when the user chose to print. Without a
    /// plug-in the dialog runs without the pane.
    bool run(QPrinter& printer);

    PrintTicket& ticket() { return m_ticket; }
    /// The summary the pane gave at the last closing (title, value).
    const std::vector<std::pair<std::string, std::string>>& summary() const { return m_summary; }

private:
    LvPDEObject* makeExtension() const;

    std::filesystem::path m_plugin;
    void* m_library = nullptr;
    PrintTicket m_ticket;
    std::vector<std::pair<std::string, std::string>> m_summary;
};

}  // namespace lv::stpparcel
