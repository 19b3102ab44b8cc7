// Tesseract readers of one engine, kept per thread between pages and calls, and run on the
// calling thread alone.
#pragma once

#include <string>

namespace tesseract {
class TessBaseAPI;
}

namespace lv::tess {

/// What makes a reader: its language data ("jpn", "deu+eng", "osd"), the folder of the data
/// ("" for the system's), and whether it is the legacy engine (only "osd" needs it).
struct ReaderKey
{
    std::string languages;
    std::string dataFolder;
    bool legacy = false;
    /// Variables set once when the reader starts, as name/value pairs.
    std::string variables;  // "name=value;name=value"
    /// Another reader of the same data and variables: one may hold a page's layout while
    /// another reads the page in another way.
    int copy = 0;
};

/// The calling thread's reader for the key, started on first use and kept until endReaders();
/// null when the language data cannot be loaded, or once the thread is ending and its readers
/// are gone. Only the calling thread may use it, and only
/// until its next call of reader() or endReaders(). Every reader runs on the calling thread
/// alone: Tesseract's parallel regions get one thread, so nothing spins while it waits.
tesseract::TessBaseAPI* reader(const ReaderKey& key);

/// The calling thread's reader for the key where it has started one and it is not ended; null
/// otherwise. Never starts or ends a reader, so the readers the caller holds stay.
tesseract::TessBaseAPI* startedReader(const ReaderKey& key);

/// Ends every reader of the engine: those of the calling thread at once, those of other
/// threads at their next use (or when the thread ends).
void endReaders();

/// Makes every parallel region that Tesseract starts from the calling thread run on that
/// thread alone; reader() does it for its callers.
void keepSingleThreaded();

/// Asked after each word while a reading runs: non-zero once the caller no longer wants the
/// reading (its run was stopped), which then ends early.
using StopQuery = int (*)();
/// The engine's stop query from now on (null: readings run to their end). Any thread.
void setStopQuery(StopQuery query);
/// What the stop query answers now (false without one): a step that takes long may be left
/// out once it is true.
bool stopAsked();
/// Recognises the reader's image as TessBaseAPI::Recognize does, ending early when the stop
/// query asks for it: 0, or -1 when the reading failed or was stopped (*stopped then tells
/// which, when given).
int recognise(tesseract::TessBaseAPI& api, bool* stopped = nullptr);

}  // namespace lv::tess
