// English words on a Japanese page, their case from the reader of English.
//
// Contents
//   caseLatinRuns()   the page's Latin runs with a capital after a small letter, read again
//
// Method
//   The reader of Japanese reads Latin letters among kana and kanji, but it judges a letter's
//   case by what Japanese text around it makes likely, not by the word, and now and then sets
//   a capital inside an English word after a small letter ("deliVery", "instalL") where a
//   letter of much the same shape in both cases stands, or reads such a letter twice, once in
//   each case ("instalLL", "ThanKk"). A line holding such a word is read again by the reader
//   of English, which reads the kana and kanji as noise but the word as a word.
#include "LatinCase.h"

#include "ChoiceRules.h"

#include "lvtess/Readers.h"

#include <algorithm>
#include <cctype>
#include <leptonica/allheaders.h>
#include <memory>
#include <string>
#include <tesseract/baseapi.h>

namespace lv::glyph {

namespace {

// Whether a character read is one of the code page's one-byte Latin characters (letters,
// digits, their punctuation).
bool latinCharacter(const IDR_CHAR& c)
{
    const std::uint16_t code = c.candidates[0].code;
    return code > 0x20 && code < 0x7F && c.width > 0;
}

}  // namespace

// Gives the letters of the words in Latin script on a page of Japanese the case the reader of
// English reads them in. The reader of Japanese reads Latin letters among kana and kanji, but
// it judges a letter's case by what Japanese text around it makes likely, not by the word, and
// now and then sets a capital inside an English word after a small letter ("deliVery",
// "instalL") where a letter of much the same shape in both cases stands, or reads such a
// letter twice, once in each case ("instalLL", "ThanKk"). A line holding such a word is read
// again by the reader of English, which reads the kana and kanji as noise but the word as a
// word: where it reads the same letters, cased otherwise, its case is kept, and where it reads
// them with one of a pair of the same letter in two cases less, that one is dropped (its box
// joins its twin's). No other letter is ever changed, and a word the reader of English does
// not read so keeps what it has.
void caseLatinRuns(PageReading* page)
{
    constexpr int kJapanese = 1041;
    const Engine& e = engine();
    if (language().id != kJapanese) {
        return;
    }
    const auto lower = [](std::string t) {
        for (char& c : t) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return t;
    };
    tesseract::TessBaseAPI* api = nullptr;
    bool anyDropped = false;
    // the page's counts follow the characters dropped, on every way out
    const auto done = [&] {
        if (anyDropped) {
            tally(page);
        }
    };
    for (std::size_t b = 0; b < page->text.size(); ++b) {
        if (page->kinds[b] != IDR_HORIZONTAL_TEXT) {
            continue;
        }
        std::vector<IDR_CHAR>& text = page->text[b];
        const std::vector<LineSpan> lines = linesOf(text);
        // from the last line back, so that a character dropped leaves the lines before it
        for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
            const LineSpan& line = *l;
            // the line's runs of Latin characters (spaces between them left out) with a capital
            // after a small letter of the same word
            struct Run
            {
                std::vector<std::size_t> at;  // the run's characters in the text
                std::string letters;
                std::vector<bool> wordStart;  // the character follows a space
            };
            std::vector<Run> odd;
            Run run;
            const auto close = [&] {
                for (std::size_t k = 1; k < run.letters.size(); ++k) {
                    if (!run.wordStart[k] &&
                        std::isupper(static_cast<unsigned char>(run.letters[k])) != 0 &&
                        std::islower(static_cast<unsigned char>(run.letters[k - 1])) != 0) {
                        odd.push_back(run);
                        break;
                    }
                }
                run = Run{};
            };
            bool spaced = false;
            for (std::size_t i = line.from; i < line.to; ++i) {
                if (latinCharacter(text[i])) {
                    run.at.push_back(i);
                    run.letters.push_back(static_cast<char>(text[i].candidates[0].code));
                    run.wordStart.push_back(spaced);
                    spaced = false;
                } else if (text[i].candidates[0].code == 0x20) {
                    spaced = true;
                } else {
                    close();
                    spaced = false;
                }
            }
            close();
            if (odd.empty()) {
                continue;
            }
            if (lv::tess::stopAsked() ||
                (api == nullptr && (api = readerFor(Reader::English)) == nullptr)) {
                done();
                return;
            }
            // the line's height, which each run's piece takes
            int top = e.height;
            int bottom = 0;
            for (std::size_t i = line.from; i < line.to; ++i) {
                const IDR_CHAR& c = text[i];
                if (c.width > 0 && c.height > 0 && c.candidates[0].code != 0x20) {
                    top = std::min(top, c.y);
                    bottom = std::max(bottom, c.y + c.height);
                }
            }
            const int room = (bottom - top) / 4;
            for (auto r = odd.rbegin(); r != odd.rend(); ++r) {
                // the run alone, so that the kana and kanji beside it are not read into it
                int left = e.width;
                int right = 0;
                for (const std::size_t i : r->at) {
                    left = std::min(left, text[i].x);
                    right = std::max(right, text[i].x + text[i].width);
                }
                const int x = std::max(0, left - room / 2);
                const int y = std::max(0, top - room);
                const int w = std::min(e.width, right + room / 2) - x;
                const int h = std::min(e.height, bottom + room) - y;
                if (w < 2 || h < 2) {
                    continue;
                }
                int dx = 0;
                int dy = 0;
                PIX* piece = cutOut(x, y, w, h, &dx, &dy);
                if (piece == nullptr) {
                    done();
                    return;
                }
                api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
                api->SetImage(piece);
                api->SetSourceResolution(e.dpi / e.factor);
                std::string theirs;
                if (lv::tess::recognise(*api) == 0) {
                    const std::unique_ptr<char[]> read(api->GetUTF8Text());
                    for (const char* q = read ? read.get() : ""; *q != '\0'; ++q) {
                        if (*q != ' ' && *q != '\n') {
                            theirs.push_back(*q);
                        }
                    }
                }
                api->Clear();
                pixDestroy(&piece);
                const std::string folded = lower(theirs);
                // where the word stands once in the English reading, or npos
                const auto once = [&](const std::string& word) {
                    const std::size_t at = folded.find(word);
                    return at != std::string::npos && folded.find(word, at + 1) == std::string::npos
                               ? at
                               : std::string::npos;
                };
                std::vector<std::size_t> at = r->at;
                const std::string word = lower(r->letters);
                std::size_t from = once(word);
                std::size_t twin = 0;  // the kept one of a letter read twice, with `dropped`
                std::size_t dropped = 0;
                for (std::size_t k = 1; from == std::string::npos && k < word.size(); ++k) {
                    if (word[k] != word[k - 1] || r->letters[k] == r->letters[k - 1]) {
                        continue;
                    }
                    const std::string fewer = word.substr(0, k) + word.substr(k + 1);
                    from = once(fewer);
                    if (from != std::string::npos) {
                        twin = at[k - 1];
                        dropped = at[k];
                        at.erase(at.begin() + static_cast<std::ptrdiff_t>(k));
                    }
                }
                if (from == std::string::npos) {
                    traceChoice("English word \"" + r->letters +
                                "\" read again by the reader of English: kept as read, not read "
                                "letter for letter (\"" +
                                theirs + "\")");
                    continue;  // not read letter for letter, or not told apart
                }
                traceChoice("English word \"" + r->letters + "\" read again by the reader of " +
                            "English: cased as it reads it, \"" + theirs.substr(from, at.size()) +
                            "\"");
                for (std::size_t k = 0; k < at.size(); ++k) {
                    text[at[k]].candidates[0].code = static_cast<unsigned char>(theirs[from + k]);
                }
                if (dropped != twin) {
                    IDR_CHAR& kept = text[twin];
                    const IDR_CHAR& gone = text[dropped];
                    const int farX = std::max(kept.x + kept.width, gone.x + gone.width);
                    const int farY = std::max(kept.y + kept.height, gone.y + gone.height);
                    kept.x = std::min(kept.x, gone.x);
                    kept.y = std::min(kept.y, gone.y);
                    kept.width = farX - kept.x;
                    kept.height = farY - kept.y;
                    text.erase(text.begin() + static_cast<std::ptrdiff_t>(dropped));
                    anyDropped = true;
                }
            }
        }
    }
    done();
}

}  // namespace lv::glyph
