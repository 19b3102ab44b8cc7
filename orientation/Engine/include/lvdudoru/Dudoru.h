// The page engine: its process-wide state, its start and end with the dictionary set of a
// language, the engine profile, the page initialisation into blocks, lines and character
// boxes, the line finders, and the character-direction and line-direction tests.
//
// Codes: 0 success; -2 out of memory or any failure of a page initialisation (see each
// function for its other results). Nothing throws.
//
// Threads: the engine state is process-wide. Start, use and end it on one thread, one page
// at a time (the orientation entry starts and ends it around each page).
#pragma once

#include "lvdudoru/KtjRecords.h"

#include <cstdint>
#include <string>

/// Length of the engine's path buffers.
inline constexpr int kDudoruPathBytes = 260;
/// Size of the character recogniser's work area.
inline constexpr int kKtjWorkBytes = 12288;

/// Recogniser selector values: one-character recognition through the OCR control library
/// (the value the engine start sets), or the internal character recogniser.
inline constexpr int kRecogniserOcrHub = 4;
inline constexpr int kRecogniserInternal = 0;

/// Process-wide state of the page engine.
struct DudoruState
{
    int putparam_f = 0;                   // nonzero writes the parameter dump "ninlog.txt"
    int DUSTSQ = 5;                       // character boxes of at most this many pixels are dropped
    int ktjkasure_f = 0;                  // faint print: keep small boxes and join touching ones
    void* ktjdfrec = nullptr;             // recognition result buffer, freed at the end
    int baskelmur_f = kRecogniserOcrHub;  // recogniser selector
    char lrndic0[kDudoruPathBytes] = {};  // learning dictionary path
    void* hKTJWORK = nullptr;             // the recogniser's work area and its address
    unsigned char* ktjworkp = nullptr;
    int meisi_mode = 0;  // business-card mode: the page's blocks are kept at page end
    char iniflpt[kDudoruPathBytes] = {};  // engine profile; empty when it cannot be named
};
DudoruState& dudoru_state();

/// Language flag words of dudoru_init.
inline constexpr std::uint32_t kDudoruJapanese = 0x80000007;
inline constexpr std::uint32_t kDudoruSimplifiedChinese = 0x81000007;
inline constexpr std::uint32_t kDudoruTraditionalChinese = 0x82000007;
inline constexpr std::uint32_t kDudoruKorean = 0x84000007;

/// Starts the engine: recogniser selector 4, then ktj_init. 0, or -2 when memory runs out.
/// Flag word 0 (Latin-script work) reads no profile and allocates nothing.
int dudoru_init(std::uint32_t flags);
/// Profile-driven start: the profile path, the selector from "CALL", "DUSTSQ" and
/// "KASURE"; allocates nothing. 0, or -1 when the profile cannot be named. A ktj_init
/// afterwards starts the engine with that selector; with selector 0 it loads the internal
/// recogniser's dictionaries and answers -1 when they cannot be read.
int dudoru_init_H();
/// Ends the engine (ktj_end); the request may be null. 0, or -3 when the recogniser end
/// failed. Safe when the engine was not started.
int dudoru_end(KTJ_INF* request);
int ktj_init(std::uint32_t flags);
int ktj_end(KTJ_INF* request);

/// The eight dictionary files of the character recogniser.
struct DictionaryNames
{
    std::string evec, dist, dic0, kanri0, dic1, kanri1, dic2, kanri2;
};
/// Resolves the dictionary set of a language code (0 profile keys; 10 simplified Chinese,
/// 11 traditional Chinese, 12 Korean, any other Japanese: position file first, profile keys
/// when it is missing or a name fails). 0, or -2 when memory runs out.
int f5al_resolve_names(int code, DictionaryNames* names);
/// Resolves the set and starts the recogniser with it: 0, -1, -2 or -3.
int f5al_call_init(int code);
int f5al_call_end();

/// The engine profile path from the application's folder ("dudoruC.ini" beside the main
/// bundle) into iniflpt: 0, or -1 when the path cannot be found or exceeds 260 bytes.
int myPrivateProfilePath();
/// Puts the profile's folder in front of a bare file name (no "/" or "\\") in a 260-byte
/// buffer; a result over 260 bytes leaves the name unchanged. 0.
int my_mkflpt(char* path);
/// The same from a name into a destination of `length` bytes: 0, or -1 when it does not fit.
int my_mkflptEx(char* dest, const char* name, int length);
/// String of the engine profile's top-level key (the section is not used): its length, or
/// the default's when the profile is unreadable, the key missing or the value empty.
int myGetPrivateProfileString(const char* section, const char* key, const char* def, char* dest,
                              int size, const char* unused);
int myGetPrivateProfileInt(const char* section, const char* key, int def, const char* unused);

/// Appends a dump of the request and picture to "ninlog.txt" in the log folder (stage 0
/// creates it anew): 0, or -1 when the file cannot be opened.
int putparam(int stage, const KTJ_INF* request, const KTJBITMAP* picture);

/// Result record of the fixed-answer recogniser entry.
struct XITL_CHAR_RESULT
{
    std::uint16_t code[10];
    std::uint16_t distance[10];
    std::int32_t score;
};
/// Fills the result with the fixed answer; 0.
int xitl_ocr_char(int, int, int, int, int, int, int, int, int, int, int, XITL_CHAR_RESULT* result);
/// Recogniser start with a resolved dictionary set: nothing to load here; 0.
int xitl_ocr_init(const DictionaryNames& names);
// Entries that do nothing and return 0.
int xitl_ocr_end();
int xitl_ocr_text();
int xitl_ocr_segment();
int xitl_ocr_table();
int xitl_ocr_texts();
int xitl_ocr_all();
int xitl_ocr_result();
int dudoru_chdir();
int dudoru_lrn();
int ktj_rcgfld();
int dudoru_rcgfld();
int dudoru_rcgline();
int get_chdir();
int test1();

/// Page initialisation: the block structure of the request's area of a 1-bit picture, in
/// reading orientation by the requested character direction. Q receives the working
/// picture (Q.hDATA owns it when the engine made one; the caller releases it with
/// abmp_dispose). 0, or -2 on any failure (nothing stays allocated then).
int ktj_pginit(KTJ_INF* request, KTJBITMAP* picture, KTJBITMAP* prepared);
int dudoru_pginit(KTJ_INF* request, KTJBITMAP* picture, KTJBITMAP* prepared);
/// Frees the request's block structure and clears its block manager; 0.
int ktj_pgfree(KTJ_INF* request);
/// Does nothing in business-card mode, else ktj_pgfree; 0.
int dudoru_pgfree(KTJ_INF* request);

/// The text lines of the area (x, y, width, height) of a 1-bit picture in one flat list
/// (out->line, e_num lines, a_num allocated), each with the line direction asked for.
/// 0, the page initialisation's error, or -2. Release the list with free_mojilines.
int get_mojilines(KTJBITMAP* picture, int x, int y, int width, int height, int linedir,
                  KTJBLOCK* out);
int get_mojilines_g(KTJBITMAP* picture, int x, int y, int width, int height, int linedir,
                    KTJBLOCK* out);
void free_mojilines(KTJBLOCK* list);

/// Character-direction test of a strip (Japanese, Chinese, Korean): 1 upright, 2 turned 270
/// degrees, 3 turned 180, 4 turned 90, 0 undecided, 5 too few or mostly rejected samples,
/// -2 error. The gray request's rcgarea gives the strip's offset in the gray picture and its
/// country the reject lists; selector 1 asks for the one-character recogniser's threshold.
int dudoru_chdir3(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* grayRequest, KTJBITMAP* grayPicture,
                  int selector);
/// The samples of a strip by their vote: count[1..4] read best in that code's turn, count[5]
/// rejected, count[0] read in no turn.
struct SampleVotes
{
    int count[6] = {};
    SampleVotes& operator+=(const SampleVotes& more)
    {
        for (int v = 0; v < 6; ++v) {
            count[v] += more.count[v];
        }
        return *this;
    }
};
/// dudoru_chdir3, with the votes of its samples (all zero when too few samples were chosen).
int dudoru_chdir3_votes(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* grayRequest,
                        KTJBITMAP* grayPicture, int selector, SampleVotes* votes);

/// Line direction and up/down judgement of a Latin-script strip: 1 upright, 3 upside down,
/// 4 turned 90 degrees, 2 turned 270, 0 undecided, 9 line direction undecided, -2 error.
/// Only the second picture's h_dpi is read (the resolution of horizontal lines).
int dudoru_chdir_e2(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* second, KTJBITMAP* secondPicture);
/// The lines of a strip that stood upright and upside down in its judgement, and the codes
/// those would give (0 when no lines were judged).
struct LineVotes
{
    int up = 0;
    int down = 0;
    int upCode = 0;
    int downCode = 0;
};
/// dudoru_chdir_e2, with the votes of its lines.
int dudoru_chdir_e2_votes(KTJ_INF* request, KTJBITMAP* strip, KTJBITMAP* secondPicture,
                          LineVotes* votes);
/// dudoru_chdir_e2 with the earlier line judgement (fixed sizes of 12 pixels).
int dudoru_chdir_e(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* second, KTJBITMAP* secondPicture);
/// Line direction, then the up/down judgement by the heights of short boxes: 1-4 as
/// dudoru_chdir_e2 for horizontal lines, turned for vertical ones; 0, 9 or -2.
int dudoru_chdir_EnJ(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* second, KTJBITMAP* secondPicture);
/// The lines of a strip without judging them: 0 with the list (in the coordinates of the
/// 90-degree-turned picture for vertical lines) and *lineDir 1 or 2; 9 with *lineDir 3 when
/// the direction is undecided; -2 or the page initialisation's error. Release the list with
/// free_mojilines.
int dudoru_chdir_e3(KTJ_INF* request, KTJBITMAP* strip, KTJ_INF* unused1, KTJBITMAP* unused2,
                    KTJBLOCK* lines, int* lineDir);
