// Start and end of the page engine: tuning values reset, the dictionary set of the language
// named from the engine profile and its position file, the recogniser's work area, and the
// parameter dump.
//
// Notes
//   (1) The engine profile is "dudoruC.ini" beside the main bundle, for both starts: a
//       profile relative to the process's working directory would depend on where the
//       program happened to be started.
//   (2) The parameter dump goes to the log folder for the same reason.
//   (3) Dictionary names in the profile without a folder are taken from the profile's
//       folder; position files name their dictionaries relative to it.
#include "CharRecogniser.h"

#include "lvdudoru/Dudoru.h"
#include "lvorient/EngineProfile.h"
#include "lvplat/Paths.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Bits of the flags word given to ktj_init. The learning bit joins with a language bit and changes
// only which learning key and default name are read, not the dictionary set. With no language bit
// the set is Japanese, so 0x80000000 alone means Japanese with the "M" learning key.
constexpr std::uint32_t kBitLearning = 0x80000000u;  // the "M" learning-dictionary keys
constexpr std::uint32_t kBitChs = 0x01000000u;
constexpr std::uint32_t kBitCht = 0x02000000u;
constexpr std::uint32_t kBitKor = 0x04000000u;

// Codes taken by f5al_resolve_names. kCodeProfile goes straight to the profile keys; the language
// codes try a position file first. A code outside this list ends up in the Japanese branches,
// since both lookups finish with a plain else.
constexpr int kCodeProfile = 0;
constexpr int kCodeChs = 10;
constexpr int kCodeCht = 11;
constexpr int kCodeKor = 12;
constexpr int kCodeJpn = 13;

// Built-in names of each dictionary set (the dictionary files are not shipped).
struct SetDefaults
{
    const char* evec;
    const char* dist;
    const char* dic0;
    const char* kanri0;
    // Read by position in namesFromProfile: dictionary 1, its kanri file, dictionary 2, its kanri
    // file. A set with another order would hand a management file to a dictionary field.
    const char* user[4];
    const char* learning;
};

constexpr SetDefaults kJapanese{"DICJEVEC.DIC",
                                "DICJDIST.DIC",
                                "DICJ0.DIC",
                                "DICJ0.MGT",
                                {"user1m.dic", "user1m.mag", "user2m.dic", "user2m.mag"},
                                "LRNJ.STG"};
constexpr SetDefaults kSimplified{"DICGEVEC.DIC",
                                  "DICGDIST.DIC",
                                  "DICG0.DIC",
                                  "DICG0.MGT",
                                  {"USER1G.DIC", "USER1G.MGT", "USER2G.DIC", "USER2G.MGT"},
                                  "LRNG.STG"};
constexpr SetDefaults kTraditional{"DICBEVEC.DIC",
                                   "DICBDIST.DIC",
                                   "DICB0.DIC",
                                   "DICB0.MGT",
                                   {"USER1B.DIC", "USER1B.MGT", "USER2B.DIC", "USER2B.MGT"},
                                   "LRNB.STG"};
// Just the learning name of this entry is read. For Korean, namesFromProfile passes its own empty
// defaults, so the other fields here have no effect on the result.
constexpr SetDefaults kKorean{"", "", "", "", {"", "", "", ""}, "LRNK.STG"};

// Korean is tested first, then simplified, then traditional, so 0x05000000 gives the Korean set.
// codeOf has to keep the same order, or the learning dictionary and the recogniser's dictionaries
// would come from different languages when several bits are set.
const SetDefaults& setOf(std::uint32_t flags)
{
    if ((flags & kBitKor) != 0) {
        return kKorean;
    }
    if ((flags & kBitChs) != 0) {
        return kSimplified;
    }
    if ((flags & kBitCht) != 0) {
        return kTraditional;
    }
    return kJapanese;
}

int codeOf(std::uint32_t flags)
{
    if ((flags & kBitKor) != 0) {
        return kCodeKor;
    }
    if ((flags & kBitChs) != 0) {
        return kCodeChs;
    }
    if ((flags & kBitCht) != 0) {
        return kCodeCht;
    }
    return kCodeJpn;
}

// The engine profile's folder, with its trailing "/", or "" when no profile is named.
std::string profileFolder()
{
    const std::string ini = dudoru_state().iniflpt;
    const std::size_t slash = ini.find_last_of('/');
    return slash == std::string::npos ? std::string() : ini.substr(0, slash + 1);
}

std::string readProfile(const char* key, const char* def)
{
    // The call below zeroes the buffer and leaves at least one zero after the value, whether found
    // or defaulted, so buf can be returned as a C string without checking the length.
    char buf[kDudoruPathBytes];
    (void)myGetPrivateProfileString(nullptr, key, def, buf, sizeof buf, nullptr);
    return buf;
}

// my_mkflpt rewrites its argument in place and assumes kDudoruPathBytes of room, hence the copy
// into a buffer of that size. A name too long for the buffer, or one that already has a folder,
// comes back as it was. An empty name comes back as the profile's folder alone.
std::string withFolder(const std::string& name)
{
    char buf[kDudoruPathBytes] = {};
    if (name.size() >= sizeof buf) {
        return name;
    }
    std::memcpy(buf, name.c_str(), name.size());
    (void)my_mkflpt(buf);
    return buf;
}

void setLearning(const std::string& name)
{
    DudoruState& s = dudoru_state();
    // Clearing the whole field first removes the tail of a longer earlier name and supplies the
    // terminator that the copy below leaves out. A path that doesn't fit leaves the field empty
    // rather than cut short, since a cut path would name another file.
    std::memset(s.lrndic0, 0, sizeof s.lrndic0);
    const std::string full = withFolder(name);
    if (full.size() < sizeof s.lrndic0) {
        std::memcpy(s.lrndic0, full.c_str(), full.size());
    }
}

// Names from the profile keys of a set.
DictionaryNames namesFromProfile(int code)
{
    DictionaryNames n;
    if (code == kCodeProfile || code == kCodeChs || code == kCodeCht) {
        // The three codes share one group of keys and differ in defaults alone. kCodeProfile has
        // no set, so its main dictionary names default to empty and its user dictionaries to user1
        // and user2 names.
        const SetDefaults* d = code == kCodeChs   ? &kSimplified
                               : code == kCodeCht ? &kTraditional
                                                  : nullptr;
        n.evec = readProfile("EVECfname", d != nullptr ? d->evec : "");
        n.dist = readProfile("DISTfname", d != nullptr ? d->dist : "");
        n.dic0 = readProfile("DIC0fname", d != nullptr ? d->dic0 : "");
        n.kanri0 = readProfile("KANRI0fname", d != nullptr ? d->kanri0 : "");
        n.dic1 = readProfile("DIC1fname", d != nullptr ? d->user[0] : "user1.dic");
        n.kanri1 = readProfile("KANRI1fname", d != nullptr ? d->user[1] : "user1.mag");
        n.dic2 = readProfile("DIC2fname", d != nullptr ? d->user[2] : "user2.dic");
        n.kanri2 = readProfile("KANRI2fname", d != nullptr ? d->user[3] : "user2.mag");
    } else if (code == kCodeKor) {
        n.evec = readProfile("EVECfnameKR", "");
        n.dist = readProfile("DISTfnameKR", "");
        n.dic0 = readProfile("DIC0fnameKR", "");
        n.kanri0 = readProfile("KANRI0fnameKR", "");
        n.dic1 = readProfile("DIC1fnameKR", "");
        n.kanri1 = readProfile("KANRI1fnameKR", "");
        n.dic2 = readProfile("DIC2fnameKR", "");
        n.kanri2 = readProfile("KANRI2fnameKR", "");
    } else {
        n.evec = readProfile("EVECMfname", kJapanese.evec);
        n.dist = readProfile("DISTMfname", kJapanese.dist);
        n.dic0 = readProfile("DIC0Mfname", kJapanese.dic0);
        n.kanri0 = readProfile("KANRI0Mfname", kJapanese.kanri0);
        n.dic1 = readProfile("DIC1Mfname", kJapanese.user[0]);
        n.kanri1 = readProfile("KANRI1Mfname", kJapanese.user[1]);
        n.dic2 = readProfile("DIC2Mname", kJapanese.user[2]);
        n.kanri2 = readProfile("KANRI2Mname", kJapanese.user[3]);
    }
    for (std::string* s :
         {&n.evec, &n.dist, &n.dic0, &n.kanri0, &n.dic1, &n.kanri1, &n.dic2, &n.kanri2}) {
        *s = withFolder(*s);
    }
    return n;
}

// Names from a position file: a tag line names the dictionary on the next line. False when
// the file cannot be opened or a name is missing or too long.
bool namesFromPositionFile(const std::string& path, DictionaryNames* n)
{
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    struct Tag
    {
        const char* tag;
        std::string DictionaryNames::*field;
    };
    // The order of entries ties this table to seen[], and the literal 8 in the array and the loop
    // must follow its length. The member pointers let one assignment below fill whichever field
    // the tag selects.
    static const Tag kTags[] = {
        {"DICNAME_EVEC_FILE", &DictionaryNames::evec},
        {"DICNAME_DIST_FILE", &DictionaryNames::dist},
        {"DICNAME_DIC_FILE0", &DictionaryNames::dic0},
        {"DICNAME_KANRI_FILE0", &DictionaryNames::kanri0},
        {"DICNAME_DIC_FILE1", &DictionaryNames::dic1},
        {"DICNAME_KANRI_FILE1", &DictionaryNames::kanri1},
        {"DICNAME_DIC_FILE2", &DictionaryNames::dic2},
        {"DICNAME_KANRI_FILE2", &DictionaryNames::kanri2},
    };
    // The folder goes in front of the name without the separator test that my_mkflpt makes. A name
    // with its own subfolder, such as sub/DICJ0.DIC, therefore still becomes a path below the
    // profile's folder.
    const std::string folder = profileFolder();
    bool seen[8] = {};
    bool failed = false;
    std::string line;
    while (std::getline(in, line)) {
        int which = -1;
        for (int t = 0; t < 8; ++t) {
            // The tag may stand anywhere in its line, so surrounding brackets or spaces don't
            // matter.
            if (line.find(kTags[t].tag) != std::string::npos) {
                which = t;
                break;
            }
        }
        if (which < 0) {
            continue;  // other lines, DICNAME_PAT_USER1 and DICNAME_PAT_USER2 included
        }
        std::string name;
        if (!std::getline(in, name)) {
            // A tag on the last line has no name after it. Its seen entry stays false, so the
            // check at the end rejects the file.
            break;
        }
        // getline removes just the newline, so a file with CRLF line ends would otherwise leave a
        // carriage return at the end of the file name.
        if (!name.empty() && name.back() == '\r') {
            name.pop_back();
        }
        const std::string full = folder + name;
        if (name.size() >= kDudoruPathBytes || full.size() >= kDudoruPathBytes) {
            // failed is not cleared again, so one over-long name rejects the whole file even if
            // the same tag appears later with a shorter one. Without such a failure, the last name
            // given for a repeated tag wins.
            failed = true;
            continue;
        }
        (*n).*kTags[which].field = full;
        seen[which] = true;
    }
    for (bool s : seen) {
        failed = failed || !s;
    }
    return !failed;
}

void freeWorkArea()
{
    // ktjworkp points into the hKTJWORK block and doesn't own it, so both are cleared together.
    // With the pointers null, a second call does nothing, as free accepts null.
    DudoruState& s = dudoru_state();
    std::free(s.hKTJWORK);
    s.hKTJWORK = nullptr;
    s.ktjworkp = nullptr;
}

void freeRecognitionBuffer()
{
    DudoruState& s = dudoru_state();
    std::free(s.ktjdfrec);
    s.ktjdfrec = nullptr;
}

// The engine profile beside the main bundle; empty when it cannot be named.
int setProfilePath()
{
    DudoruState& s = dudoru_state();
    // Emptied before anything can fail, because an empty iniflpt is how ktj_init, profileFolder
    // and the key lookup recognise that no profile is named.
    std::memset(s.iniflpt, 0, sizeof s.iniflpt);
    char app[kAppPathBytes] = {};
    // This call reports success as 1, unlike the functions in this file, which use 0.
    if (GetAppPath(app) != 1) {
        return -1;
    }
    std::string folder = app;
    // Cuts the last path component: /Apps/Page.app gives the folder /Apps/ and the profile
    // /Apps/dudoruC.ini. A path without a slash gives an empty folder and is refused below.
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    const std::string ini = folder + "dudoruC.ini";
    if (folder.empty() || ini.size() >= sizeof s.iniflpt) {
        return -1;
    }
    std::memcpy(s.iniflpt, ini.c_str(), ini.size());
    return 0;
}

}  // namespace

DudoruState& dudoru_state()
{
    // Built at the first call and kept until the program ends. The start, end and lookup functions
    // here pass the profile path, recogniser choice and buffers to each other through this one
    // object.
    static DudoruState state;
    return state;
}

int myPrivateProfilePath() { return setProfilePath(); }

// Puts the profile's folder in front of a bare name, in place; path must have room for
// kDudoruPathBytes. With the profile /Apps/dudoruC.ini, LRNJ.STG becomes /Apps/LRNJ.STG. A name
// with a slash or backslash, a missing profile folder or a result that is too long leaves the text
// unchanged. The return value is 0 in each case, so a caller has to look at the text to tell.
int my_mkflpt(char* path)
{
    if (path == nullptr) {
        return 0;
    }
    const std::string name = path;
    if (name.find_first_of("/\\") != std::string::npos) {
        return 0;
    }
    const std::string folder = profileFolder();
    const std::string full = folder + name;
    if (folder.empty() || full.size() >= kDudoruPathBytes) {
        return 0;
    }
    std::memcpy(path, full.c_str(), full.size() + 1);
    return 0;
}

// Like my_mkflpt, but for a destination of a stated size. length counts the terminator: the 14
// characters of /Apps/LRNJ.STG need a length of 15 or more. On -1 the destination is left
// untouched.
int my_mkflptEx(char* dest, const char* name, int length)
{
    if (dest == nullptr || name == nullptr || length <= 0) {
        return -1;
    }
    char buf[kDudoruPathBytes] = {};
    const std::size_t n = std::strlen(name);
    if (n >= sizeof buf) {
        return -1;
    }
    std::memcpy(buf, name, n);
    (void)my_mkflpt(buf);
    const std::size_t full = std::strlen(buf);
    if (full >= static_cast<std::size_t>(length)) {
        return -1;
    }
    std::memcpy(dest, buf, full + 1);
    return 0;
}

// The section is ignored and the key alone selects the value. Returns the length without the
// terminator. A stored value that doesn't fit counts as not found, while an over-long default is
// cut: with size 4, a stored "abcd" is dropped and a default "abcd" becomes "abc".
int myGetPrivateProfileString(const char* /*section*/, const char* key, const char* def, char* dest,
                              int size, const char* /*unused*/)
{
    if (dest == nullptr || size <= 0) {
        return 0;
    }
    // The zeroes written here are the terminator as well, because the final copy brings over just
    // the characters of the value.
    std::memset(dest, 0, static_cast<std::size_t>(size));
    std::string value;
    const char* ini = dudoru_state().iniflpt;
    const bool found = ini[0] != '\0' && GetDataFromXMLFile(&value, ini, key) == 0 &&
                       value.size() < static_cast<std::size_t>(size);
    if (!found) {
        value = def != nullptr ? def : "";
        value.resize(std::min(value.size(), static_cast<std::size_t>(size - 1)));
    }
    std::memcpy(dest, value.c_str(), value.size());
    return static_cast<int>(value.size());
}

int myGetPrivateProfileInt(const char* section, const char* key, int def, const char* unused)
{
    char buf[32];
    // The empty default makes a length of 0 stand for a missing key, an empty value or a value of
    // 32 characters or more; all of them give def.
    if (myGetPrivateProfileString(section, key, "", buf, sizeof buf, unused) == 0) {
        return def;
    }
    char* end = nullptr;
    const long v = std::strtol(buf, &end, 10);
    // Digits at the front are enough: "12px" gives 12, while "px" leaves end at the start of the
    // buffer and gives def.
    return end == buf ? def : static_cast<int>(v);
}

int f5al_resolve_names(int code, DictionaryNames* names)
{
    if (names == nullptr) {
        return -2;
    }
    if (code == kCodeProfile) {
        *names = namesFromProfile(code);
        return 0;
    }
    std::string position;
    if (code == kCodeChs || code == kCodeCht) {
        position = readProfile("DicPosPath_CS", code == kCodeChs ? "DicGB23.prf" : "DicBIG5.prf");
    } else if (code == kCodeKor) {
        position = readProfile("DicPosPath_KR", "DicEUCKR.prf");
    } else {
        position = readProfile("DicPosPath_JP", "Dicpath.prf");
    }
    // Read into a local first, so a position file that fails halfway can't leave a mixture of its
    // names and the profile's in the caller's structure. The fallback then takes all eight names
    // from the profile keys.
    DictionaryNames fromFile;
    if (namesFromPositionFile(withFolder(position), &fromFile)) {
        *names = fromFile;
    } else {
        *names = namesFromProfile(code);
    }
    return 0;
}

int xitl_ocr_init(const DictionaryNames& /*names*/) { return 0; }

int f5al_call_init(int code)
{
    DictionaryNames names;
    const int r = f5al_resolve_names(code, &names);
    if (r != 0) {
        return r;
    }
    const int start = xitl_ocr_init(names);
    // The low 16 bits alone decide the outcome, so 0x00010006 is handled as 6 and returns -1.
    // Codes without a case of their own become -3.
    switch (start & 0xFFFF) {
        case 0:
            return 0;
        case 1:
            return -2;
        case 6:
            return -1;
        default:
            return -3;
    }
}

int f5al_call_end() { return xitl_ocr_end() == 0 ? 0 : -3; }

// The recogniser choice in baskelmur_f must be set before this call, since it decides the default
// names and which engine is started. The tuning values are reset before the flags test, so flags
// of 0 give a reset that loads nothing and returns 0.
int ktj_init(std::uint32_t flags)
{
    DudoruState& s = dudoru_state();
    s.putparam_f = 0;
    s.DUSTSQ = 5;
    s.ktjkasure_f = 0;
    freeRecognitionBuffer();
    if (flags == 0) {
        return 0;
    }
    if (s.iniflpt[0] == '\0') {
        (void)setProfilePath();  // no profile: every name takes its default
    }
    const bool learningM = (flags & kBitLearning) != 0;
    const SetDefaults& set = setOf(flags);
    // Outside the internal recogniser the default learning name depends on the learning bit alone;
    // with the internal one it follows the language.
    const char* stgDefault = s.baskelmur_f != kRecogniserInternal
                                 ? (learningM ? "USERDICM.STG" : "USERDIC.STG")
                                 : set.learning;
    setLearning(readProfile(learningM ? "STGMname" : "STGfname", stgDefault));
    if (s.baskelmur_f != kRecogniserInternal) {
        // Runs before the work area exists, so a failure here has no work area to release.
        const int r = f5al_call_init(codeOf(flags));
        if (r != 0) {
            freeRecognitionBuffer();
            return r;
        }
    }
    // hKTJWORK owns the zeroed block; ktjworkp is the byte view of it that the internal recogniser
    // receives.
    s.hKTJWORK = std::calloc(1, kKtjWorkBytes);
    if (s.hKTJWORK == nullptr) {
        freeRecognitionBuffer();
        return kKtjNoMemory;
    }
    s.ktjworkp = static_cast<unsigned char*>(s.hKTJWORK);
    // Replaces the learning name set above. This later one is what the internal recogniser gets at
    // its start and again at its end.
    setLearning(readProfile(learningM ? "DIC2Mname" : "DIC2fname", set.learning));
    if (s.baskelmur_f == kRecogniserInternal) {
        // the internal recogniser reads its dictionaries into the work area before use
        const int r = lv::dudoru::startInternalRecogniser(s.ktjworkp, s.lrndic0);
        if (r != 0) {
            // Releases the work area and clears the name, so a later ktj_end finds hKTJWORK null
            // and doesn't end an engine that never started.
            freeWorkArea();
            std::memset(s.lrndic0, 0, sizeof s.lrndic0);
            freeRecognitionBuffer();
            return r;
        }
    }
    return 0;
}

int ktj_end(KTJ_INF* request)
{
    DudoruState& s = dudoru_state();
    // The dump comes before anything is released. For stage 4 putparam writes just a heading and
    // reads nothing from request, so a null request does no harm here.
    if (s.putparam_f != 0) {
        (void)putparam(4, request, nullptr);
    }
    freeRecognitionBuffer();
    int result = 0;
    if (s.baskelmur_f != kRecogniserInternal) {
        result = f5al_call_end();
    } else if (s.hKTJWORK != nullptr) {
        (void)lv::dudoru::endInternalRecogniser(s.lrndic0, s.ktjworkp);
    }
    if (s.hKTJWORK != nullptr) {
        freeWorkArea();
        std::memset(s.lrndic0, 0, sizeof s.lrndic0);
    }
    return result;
}

// Fixes the recogniser choice before ktj_init, which depends on it. A profile path that can't be
// built is not an error on this route: the lookups then fall back to their defaults.
int dudoru_init(std::uint32_t flags)
{
    DudoruState& s = dudoru_state();
    s.baskelmur_f = kRecogniserOcrHub;
    if (flags != 0) {
        (void)setProfilePath();
    }
    return ktj_init(flags);
}

// Unlike dudoru_init, this start fails without a profile path and takes the recogniser choice from
// the profile. It doesn't call ktj_init, so no dictionary names or work area are set up here. On
// -1 the recogniser choice and the tuning values keep their earlier contents.
int dudoru_init_H()
{
    DudoruState& s = dudoru_state();
    if (setProfilePath() != 0) {
        return -1;
    }
    s.baskelmur_f = myGetPrivateProfileInt("BASKELMUR", "CALL", kRecogniserOcrHub, nullptr);
    freeRecognitionBuffer();
    s.DUSTSQ = myGetPrivateProfileInt("DBGOPT", "DUSTSQ", 5, nullptr);
    s.ktjkasure_f = myGetPrivateProfileInt("DBGOPT", "KASURE", 0, nullptr);
    return 0;
}

int dudoru_end(KTJ_INF* request) { return ktj_end(request); }

int xitl_ocr_char(int, int, int, int, int, int, int, int, int, int, int, XITL_CHAR_RESULT* result)
{
    static constexpr std::uint16_t kCodes[10] = {33390, 33411, 33427, 33394, 33430,
                                                 33397, 33431, 33398, 33432, 33399};
    if (result != nullptr) {
        for (int i = 0; i < 10; ++i) {
            result->code[i] = kCodes[i];
            // Distances rise with the index in steps of 20, from 800 for the first entry to 980
            // for the tenth.
            result->distance[i] = static_cast<std::uint16_t>(800 + 20 * i);
        }
        result->score = 910;
    }
    return 0;
}

int xitl_ocr_end() { return 0; }
int xitl_ocr_text() { return 0; }
int xitl_ocr_segment() { return 0; }
int xitl_ocr_table() { return 0; }
int xitl_ocr_texts() { return 0; }
int xitl_ocr_all() { return 0; }
int xitl_ocr_result() { return 0; }
int dudoru_chdir() { return 0; }
int dudoru_lrn() { return 0; }
int ktj_rcgfld() { return 0; }
int dudoru_rcgfld() { return 0; }
int dudoru_rcgline() { return 0; }
int get_chdir() { return 0; }
int test1() { return 0; }

namespace {

void dumpRequest(std::FILE* f, const KTJ_INF& r)
{
    std::fprintf(f, "--- KTJINF ---\n");
    // Both helpers take unsigned long, so fields of different widths can share one format without
    // a cast at each call.
    const auto line = [f](const char* name, unsigned long v) {
        std::fprintf(f, "%s := %lu\n", name, v);
    };
    const auto hex = [f](const char* name, unsigned long v) {
        std::fprintf(f, "%s := 0x%lx\n", name, v);
    };
    line("namecardf", r.namecardf);
    line("karcf", r.karcf);
    line("dustf", r.dustf);
    line("linedir", r.linedir);
    line("chardir", r.chardir);
    line("onlyblk", r.onlyblk);
    line("onlyline", r.onlyline);
    line("diclrn", r.diclrn);
    hex("chcategory", r.chcategory);
    line("blkid", r.blkid);
    line("lineid", r.lineid);
    hex("o_dir", r.o_dir);
    hex("bmpcondition", r.bmpcondition);
    line("cellid", r.cellid);
    line("chspace_f", r.chspace_f);
    line("lnspace_f", r.lnspace_f);
    line("cellonly", r.cellonly);
    line("layoutlvl", r.layoutlvl);
    line("userdicno", r.userdicno);
    line("country", r.country);
    line("showgauge", r.showgauge);
    line("blockmng.a_num", r.blockmng.a_num);
    line("blockmng.e_num", r.blockmng.e_num);
    line("rcgarea.xmin", r.rcgarea.xmin);
    line("rcgarea.ymin", r.rcgarea.ymin);
    line("rcgarea.xmax", r.rcgarea.xmax);
    line("rcgarea.ymax", r.rcgarea.ymax);
}

// Follows the indexes in the request from block to cell to line, checking each against its count
// before use. Without a valid block just the first heading is written; an invalid cell or line
// index leaves its heading with nothing below it.
void dumpCurrent(std::FILE* f, const KTJ_INF& r)
{
    std::fprintf(f, "--- KTJBLOCK ---\n");
    if (r.blockmng.block == nullptr || r.blkid >= r.blockmng.e_num) {
        return;
    }
    const KTJBLOCK& b = r.blockmng.block[r.blkid];
    std::fprintf(f, "id := %u\nkind := %u\nxmin := %u\nymin := %u\nxmax := %u\nymax := %u\n", b.id,
                 b.kind, b.xmin, b.ymin, b.xmax, b.ymax);
    // The block's own lines are the starting choice. For a table block with a valid cell they are
    // replaced, together with their count, by the lines of that cell, so lineid is then an index
    // within the cell.
    const KTJLINE* lines = b.line;
    std::uint16_t count = b.e_num;
    std::fprintf(f, "--- KTJCELL ---\n");
    if (b.kind == kBlockTable && b.table != nullptr && b.table->cell != nullptr &&
        r.cellid < b.table->cols * b.table->rows) {
        const KTJCELL& c = b.table->cell[r.cellid];
        std::fprintf(f, "empty := %u\nxmin := %u\nymin := %u\nxmax := %u\nymax := %u\n", c.empty,
                     c.xmin, c.ymin, c.xmax, c.ymax);
        lines = c.line;
        count = c.e_num;
    }
    std::fprintf(f, "--- KTJLINE ---\n");
    if (lines != nullptr && r.lineid < count) {
        const KTJLINE& l = lines[r.lineid];
        std::fprintf(f, "xmin := %u\nymin := %u\nxmax := %u\nymax := %u\ne_num := %u\n", l.xmin,
                     l.ymin, l.xmax, l.ymax, l.e_num);
    }
}

}  // namespace

// Stages run from 0 to 4 in the order of the headings. Request fields are written for stages 1 to
// 3, the current block for stage 2, and the picture for stages 1 and 2. Null pointers just drop
// their part of the dump.
int putparam(int stage, const KTJ_INF* request, const KTJBITMAP* picture)
{
    static const char* const kHeadings[] = {"**** ktj_init   ****\n", "**** ktj_pginit ****\n",
                                            "**** ktj_rcgfld ****\n", "**** ktj_pgfree ****\n",
                                            "**** ktj_end    ****\n"};
    // stage indexes kHeadings below, so this range has to match the length of that array.
    if (stage < 0 || stage > 4) {
        return -1;
    }
    const std::string path = (lv::paths::logsDir() / "ninlog.txt").string();
    // Stage 0 empties the log and the later stages append, so the file holds the calls since the
    // last stage 0. It is opened and closed on each call, which leaves nothing buffered between
    // stages.
    std::FILE* f = std::fopen(path.c_str(), stage == 0 ? "w" : "a");
    if (f == nullptr) {
        return -1;
    }
    std::fputs(kHeadings[stage], f);
    if (stage == 0) {
        // At this stage the pointer is printed as an address and not followed.
        std::fprintf(f, "openfont := %p\n", static_cast<const void*>(request));
    }
    if (stage >= 1 && stage <= 3 && request != nullptr) {
        dumpRequest(f, *request);
        if (stage == 2) {
            dumpCurrent(f, *request);
        }
    }
    if ((stage == 1 || stage == 2) && picture != nullptr) {
        std::fprintf(f, "--- KTJBITMAP_1 ---\n");
        // Sizes and addresses are written, not the pixels, so the dump stays small and doesn't
        // touch the picture data.
        std::fprintf(f,
                     "width := %u\nheight := %u\nbpl := %u\ndata := %p\nhDATA := %p\n"
                     "length := %" PRIu32 "\ndepth := %u\nh_dpi := %u\nv_dpi := %u\n",
                     picture->width, picture->height, picture->bpl,
                     static_cast<const void*>(picture->data),
                     static_cast<const void*>(picture->hDATA), picture->length, picture->depth,
                     picture->h_dpi, picture->v_dpi);
    }
    std::fputc('\n', f);
    std::fclose(f);
    return 0;
}
