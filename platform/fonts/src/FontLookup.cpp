// Font names answered by fontconfig.
//
// Notes
//   (1) A PostScript name is looked for first among the installed faces: the names the
//       support report asks for are PostScript names, which fontconfig's family matching
//       does not know. Otherwise the family match gives the face text would be drawn
//       with, substitutes included; whether it is the font asked for is told apart.
//   (2) One mutex guards each configuration: fontconfig objects are not to be shared
//       between threads while they are used.
#include "lvplat/FontLookup.h"

#include <algorithm>
#include <cctype>
#include <fontconfig/fontconfig.h>
#include <mutex>

namespace lv::plat {

namespace {

// Lower case without blanks, hyphens and underscores: "Lucida Grande" and "LucidaGrande" meet.
std::string folded(std::string_view s)
{
    std::string out;
    for (const char c : s) {
        if (c != ' ' && c != '-' && c != '_') {
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

std::string stringOf(FcPattern* p, const char* object, int index = 0)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(p, object, index, &value) != FcResultMatch || value == nullptr) {
        return {};
    }
    return reinterpret_cast<const char*>(value);
}

std::vector<std::string> stringsOf(FcPattern* p, const char* object)
{
    std::vector<std::string> all;
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(p, object, i, &value) == FcResultMatch; ++i) {
        if (value != nullptr) {
            all.emplace_back(reinterpret_cast<const char*>(value));
        }
    }
    return all;
}

struct PatternDeleter
{
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

class FontconfigLookup final : public FontLookup
{
public:
    // config: owned; null until made (the system configuration is made on first use)
    explicit FontconfigLookup(FcConfig* config, bool system) : m_config(config), m_system(system) {}
    ~FontconfigLookup() override
    {
        if (m_config != nullptr) {
            FcConfigDestroy(m_config);
        }
    }
    FontconfigLookup(const FontconfigLookup&) = delete;
    FontconfigLookup& operator=(const FontconfigLookup&) = delete;

    std::optional<FontFace> match(std::string_view name) override
    {
        std::lock_guard lock(m_mutex);
        if (m_config == nullptr && m_system) {
            m_config = FcInitLoadConfigAndFonts();
        }
        if (m_config == nullptr) {
            return std::nullopt;
        }
        const std::string asked(name);
        const FcChar8* key = reinterpret_cast<const FcChar8*>(asked.c_str());
        if (PatternPtr byName = facesNamed(asked); byName != nullptr) {
            return faceOf(byName.get(), asked);
        }
        PatternPtr pattern(FcPatternCreate());
        if (pattern == nullptr || !FcPatternAddString(pattern.get(), FC_FAMILY, key)) {
            return std::nullopt;
        }
        FcConfigSubstitute(m_config, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        PatternPtr found(FcFontMatch(m_config, pattern.get(), &result));
        if (found == nullptr || stringOf(found.get(), FC_FILE).empty()) {
            return std::nullopt;
        }
        return faceOf(found.get(), asked);
    }

private:
    // The installed faces with that PostScript name, all of them; the first one, or null.
    PatternPtr facesNamed(const std::string& postscriptName, int* count = nullptr)
    {
        if (count != nullptr) {
            *count = 0;
        }
        PatternPtr pattern(FcPatternCreate());
        FcObjectSet* objects =
            FcObjectSetBuild(FC_FILE, FC_FONTFORMAT, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FAMILY,
                             FC_FONTVERSION, FC_OUTLINE, nullptr);
        if (pattern == nullptr || objects == nullptr ||
            !FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME,
                                reinterpret_cast<const FcChar8*>(postscriptName.c_str()))) {
            if (objects != nullptr) {
                FcObjectSetDestroy(objects);
            }
            return nullptr;
        }
        FcFontSet* set = FcFontList(m_config, pattern.get(), objects);
        FcObjectSetDestroy(objects);
        PatternPtr first;
        if (set != nullptr) {
            if (count != nullptr) {
                *count = set->nfont;
            }
            if (set->nfont > 0) {
                FcPatternReference(set->fonts[0]);
                first.reset(set->fonts[0]);
            }
            FcFontSetDestroy(set);
        }
        return first;
    }

    FontFace faceOf(FcPattern* p, const std::string& asked)
    {
        FontFace face;
        face.file = stringOf(p, FC_FILE);
        face.format = stringOf(p, FC_FONTFORMAT);
        face.postscriptName = stringOf(p, FC_POSTSCRIPT_NAME);
        face.fullName = stringOf(p, FC_FULLNAME);
        face.family = stringOf(p, FC_FAMILY);
        int version = 0;
        if (FcPatternGetInteger(p, FC_FONTVERSION, 0, &version) == FcResultMatch) {
            face.version = version;
        }
        FcBool outline = FcFalse;
        face.outline = FcPatternGetBool(p, FC_OUTLINE, 0, &outline) == FcResultMatch && outline;
        const std::string wanted = folded(asked);
        std::vector<std::string> names = stringsOf(p, FC_FAMILY);
        for (const std::string& n : stringsOf(p, FC_FULLNAME)) {
            names.push_back(n);
        }
        names.push_back(face.postscriptName);
        face.sameFont = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return !n.empty() && folded(n) == wanted;
        });
        if (!face.postscriptName.empty()) {
            int copies = 0;
            (void)facesNamed(face.postscriptName, &copies);
            face.copies = std::max(copies, 1);
        }
        return face;
    }

    std::mutex m_mutex;
    FcConfig* m_config;  // guarded by m_mutex
    bool m_system;
};

}  // namespace

FontLookup& systemFontLookup()
{
    static FontconfigLookup* lookup = new FontconfigLookup(nullptr, true);  // kept for good
    return *lookup;
}

std::unique_ptr<FontLookup> fontLookupOver(const std::vector<std::filesystem::path>& files)
{
    FcConfig* config = FcConfigCreate();
    if (config != nullptr) {
        for (const std::filesystem::path& f : files) {
            (void)FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(f.c_str()));
        }
    }
    return std::make_unique<FontconfigLookup>(config, false);
}

}  // namespace lv::plat
