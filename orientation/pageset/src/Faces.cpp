// The installed faces of each script, found through fontconfig by the text they must set, and
// the half each is in.
//
// Method
//   Every installed outline face is listed with its family, style, weight, slant, width,
//   spacing and character set. A family serves a script when its character set holds every
//   character of that script's text in both pools of every language written in it (so a face
//   that lacks one letter of Turkish is no Latin face here). CJK families serve only the scripts
//   they were made for, read from their names where the names say (the region suffix of a
//   pan-CJK family, the Korean, Japanese and Chinese families of the desktop packages); a Latin
//   or Cyrillic face is never a CJK family. Of each family the face nearest the regular
//   roman one is kept.
#include "Wordings.h"

#include "lvorienttest/TextPage.h"
#include "lvpageset/PageSet.h"

#include <algorithm>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lv::pageset {

namespace {

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Every character of the script's text, both pools of each of its languages (the Latin words of
// CJK text included: a CJK face sets them with its own Latin letters).
std::set<char32_t> charactersOf(Script script)
{
    std::set<char32_t> out;
    const auto take = [&out](const char* text) {
        for (const char32_t c : lv::orienttest::utf32(text)) {
            if (c > U' ' && c != U'\n') {
                out.insert(c);
            }
        }
    };
    for (const Language language : kLanguages) {
        if (scriptOf(language) != script) {
            continue;
        }
        for (const Half half : {Half::Tuning, Half::HeldOut}) {
            const Pool& pool = poolOf(language, half);
            for (const char* t : pool.prose) {
                take(t);
            }
            for (const char* t : pool.notes) {
                take(t);
            }
            for (const char* t : pool.address) {
                take(t);
            }
            for (const char* t : pool.captions) {
                take(t);
            }
            take(pool.receipt.shop);
            take(pool.receipt.total);
            take(pool.receipt.thanks);
            for (const ReceiptItem& item : pool.receipt.items) {
                take(item.name);
            }
            for (const ReceiptItem& item : pool.receipt.items) {
                take(priceText(language, item.price).c_str());
            }
        }
    }
    return out;
}

// A family made for CJK: the scripts it serves by its name; none for a family not made for CJK.
// The pan-CJK families name their region; the rest are the desktop packages' Japanese, Chinese
// and Korean families.
std::vector<Script> cjkScriptsByName(const std::string& family)
{
    const auto endsWith = [&family](const char* suffix) {
        const std::string s(suffix);
        return family.size() > s.size() &&
               family.compare(family.size() - s.size(), s.size(), s) == 0;
    };
    if (contains(family, "CJK")) {
        if (endsWith(" JP")) {
            return {Script::Japanese};
        }
        if (endsWith(" KR")) {
            return {Script::Korean};
        }
        if (endsWith(" SC")) {
            return {Script::ChineseSimplified};
        }
        if (endsWith(" TC") || endsWith(" HK")) {
            return {Script::ChineseTraditional};
        }
        return {};
    }
    if (contains(family, "AR PL")) {
        if (endsWith(" CN")) {
            return {Script::ChineseSimplified};
        }
        return {Script::ChineseTraditional};
    }
    if (contains(family, "WenQuanYi")) {  // Chinese faces with a full Hangul set
        return {Script::ChineseSimplified, Script::ChineseTraditional, Script::Korean};
    }
    if (contains(family, "IPA") || contains(family, "VL ")) {
        return {Script::Japanese};
    }
    if (family.rfind("Un", 0) == 0 || contains(family, "Nanum") || contains(family, "Baekmuk")) {
        return {Script::Korean};
    }
    return {};
}

bool isCjk(Script s) { return s != Script::Latin && s != Script::Cyrillic; }

FaceClass lookOf(const std::string& family, int spacing)
{
    static const char* const kHand[] = {"Kai",   "Pen",     "Pilgi", "Script",
                                        "Brush", "Gungseo", "Z003",  "Chancery"};
    static const char* const kSerif[] = {"Serif", "Mincho",  "Myeongjo", "Batang", "Ming",
                                         "Roman", "Bookman", "C059",     "P052",   "Shinmun"};
    static const char* const kMono[] = {"Mono", "Coding", "Taza"};
    for (const char* k : kHand) {
        if (contains(family, k)) {
            return FaceClass::Handwriting;
        }
    }
    for (const char* k : kMono) {
        if (contains(family, k)) {
            return FaceClass::Mono;
        }
    }
    if (spacing == FC_MONO) {
        return FaceClass::Mono;
    }
    for (const char* k : kSerif) {
        if (contains(family, k)) {
            return FaceClass::Serif;
        }
    }
    return FaceClass::Sans;
}

// Families that set no running text: symbols, dingbats, mathematics.
bool setsNoText(const std::string& family)
{
    return contains(family, "Symbol") || contains(family, "Dingbat") || contains(family, "Math") ||
           contains(family, "D050000L");
}

struct Candidate
{
    Face face;
    int distance = 0;  // from the regular roman face of normal width
    FcCharSet* charset = nullptr;
};

std::uint32_t fnv(const std::string& s)
{
    std::uint32_t h = 2166136261u;
    for (const char c : s) {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return h;
}

std::map<Script, std::vector<Face>> lookUp()
{
    std::map<Script, std::vector<Face>> out;
    if (FcInit() == FcFalse) {
        return out;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT,
                                            FC_SLANT, FC_WIDTH, FC_SPACING, FC_CHARSET, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    std::map<std::string, Candidate> best;  // by family
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcPattern* f = fonts->fonts[i];
        FcChar8* family = nullptr;
        FcChar8* style = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        int width = FC_WIDTH_NORMAL;
        int spacing = FC_PROPORTIONAL;
        FcCharSet* charset = nullptr;
        if (FcPatternGetString(f, FC_FAMILY, 0, &family) != FcResultMatch ||
            FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(f, FC_CHARSET, 0, &charset) != FcResultMatch) {
            continue;
        }
        (void)FcPatternGetString(f, FC_STYLE, 0, &style);
        (void)FcPatternGetInteger(f, FC_INDEX, 0, &index);
        (void)FcPatternGetInteger(f, FC_WEIGHT, 0, &weight);
        (void)FcPatternGetInteger(f, FC_SLANT, 0, &slant);
        (void)FcPatternGetInteger(f, FC_WIDTH, 0, &width);
        (void)FcPatternGetInteger(f, FC_SPACING, 0, &spacing);
        const std::string name(reinterpret_cast<const char*>(family));
        if (setsNoText(name)) {
            continue;
        }
        Candidate c;
        c.face.family = name;
        c.face.style = style != nullptr ? reinterpret_cast<const char*>(style) : "";
        c.face.file = reinterpret_cast<const char*>(file);
        c.face.index = index;
        c.face.look = lookOf(name, spacing);
        // regular (80) before book and medium, roman before italic, normal width first
        c.distance = std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 200 : 0) +
                     std::abs(width - FC_WIDTH_NORMAL) * 2;
        c.charset = charset;
        const auto it = best.find(name);
        // the same family from two packages (Liberation 1 and 2): the first file by name
        if (it == best.end() || c.distance < it->second.distance ||
            (c.distance == it->second.distance && c.face.file < it->second.face.file)) {
            best[name] = c;
        }
    }
    for (const Script script :
         {Script::Latin, Script::Cyrillic, Script::Japanese, Script::ChineseSimplified,
          Script::ChineseTraditional, Script::Korean}) {
        const std::set<char32_t> needed = charactersOf(script);
        std::vector<Face> faces;
        for (const auto& [family, c] : best) {
            const std::vector<Script> byName = cjkScriptsByName(family);
            if (isCjk(script) ? std::find(byName.begin(), byName.end(), script) == byName.end()
                              : !byName.empty() || contains(family, "CJK")) {
                continue;
            }
            bool all = true;
            for (const char32_t ch : needed) {
                if (FcCharSetHasChar(c.charset, ch) == FcFalse) {
                    all = false;
                    break;
                }
            }
            if (!all) {
                continue;
            }
            Face face = c.face;
            face.script = script;
            faces.push_back(face);
        }
        // taken in turn by a hash of the family name: the first tunes, the second is held out
        std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
            const std::uint32_t ha = fnv(a.family);
            const std::uint32_t hb = fnv(b.family);
            return ha != hb ? ha < hb : a.family < b.family;
        });
        for (std::size_t i = 0; i < faces.size(); ++i) {
            faces[i].half = i % 2 == 0 ? Half::Tuning : Half::HeldOut;
        }
        // listed by name, for reports
        std::sort(faces.begin(), faces.end(),
                  [](const Face& a, const Face& b) { return a.family < b.family; });
        out[script] = std::move(faces);
    }
    if (fonts != nullptr) {
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return out;
}

}  // namespace

const std::vector<Face>& installedFaces(Script script)
{
    static std::once_flag once;
    static std::map<Script, std::vector<Face>> faces;
    static const std::vector<Face> none;
    std::call_once(once, [] { faces = lookUp(); });
    const auto it = faces.find(script);
    return it != faces.end() ? it->second : none;
}

}  // namespace lv::pageset
