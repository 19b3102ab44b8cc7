// Embedded subset fonts of a PDF text layer, over HarfBuzz.
//
// Contents
//   fontFileFor()       the installed font that stands for a PostScript name
//   PdfEmbeddedFont     character codes, widths, and the font objects of one file
//
// Notes
//   (1) Codes are numbered per file in the order of first use; the CIDToGIDMap stream maps
//       them to the subset's glyphs, which are only known once the file's characters are.
//   (2) Only TrueType fonts are used (glyph outlines in a glyf table).
//   (3) The subset keeps glyph outlines and metrics only (no hinting, no layout tables):
//       the text layer is drawn invisible and must stay small.
#include "lvplat/PdfFont.h"

#include <algorithm>
#include <cstdio>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <mutex>
#include <vector>

namespace lv::plat {

namespace {

struct FontFile
{
    const char* postScriptName;
    const char* path;  // below the font root
    unsigned index;    // face in a collection
};

// Installed Debian fonts that stand for the names the text layer asks for: metric-compatible
// or of the same script.
constexpr FontFile kFontFiles[] = {
    {"Helvetica", "truetype/liberation2/LiberationSans-Regular.ttf", 0},
    {"GeezaPro", "truetype/dejavu/DejaVuSans.ttf", 0},
    {"Geneva", "truetype/dejavu/DejaVuSans.ttf", 0},
    {"LucidaGrande", "truetype/dejavu/DejaVuSans.ttf", 0},
    {"Monaco", "truetype/dejavu/DejaVuSansMono.ttf", 0},
    {"HiraKakuProN-W3", "opentype/ipafont-gothic/ipag.ttf", 0},
    {"HiraKakuPro-W3", "opentype/ipafont-gothic/ipag.ttf", 0},
    {"STHeiti", "truetype/wqy/wqy-zenhei.ttc", 0},
    {"AppleGothic", "truetype/wqy/wqy-zenhei.ttc", 0},
};

// Guards g_root alone. fontRoot() hands back a copy, so no caller holds the lock while it reads a
// font.
std::mutex g_rootMutex;
std::filesystem::path g_root;  // guarded by g_rootMutex; empty: the system folder

std::filesystem::path fontRoot()
{
    std::lock_guard lock(g_rootMutex);
    return g_root.empty() ? std::filesystem::path("/usr/share/fonts") : g_root;
}

// The destroy function is a template argument, so the deleter has no state and each pointer below
// stays the size of a raw one. HarfBuzz objects are reference counted: running the deleter gives
// up one reference, and the object lives on while another HarfBuzz object still holds it.
template <typename T, void (*Destroy)(T*)>
struct HbDeleter
{
    void operator()(T* p) const { Destroy(p); }
};
using BlobPtr = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using FacePtr = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using FontPtr = std::unique_ptr<hb_font_t, HbDeleter<hb_font_t, hb_font_destroy>>;
using InputPtr =
    std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

// Exactly four hex digits, as the character map needs: 0x41 gives "0041". The mask drops higher
// bits, so characters above 0xFFFF must be split into surrogates before they come here.
std::string hex4(std::uint32_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
    return text;
}

// Rounds to a whole number and never uses an exponent: 905.27 gives "905", -211.9 gives "-212".
std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// A name made only of the characters a PDF name takes without escapes.
std::string plainName(std::string name)
{
    name.erase(
        std::remove_if(name.begin(), name.end(),
                       [](unsigned char c) {
                           // Taking the byte as unsigned makes UTF-8 bytes compare as 128 and up,
                           // so they are dropped too; as a signed char they would be negative.
                           return c <= ' ' || c >= 127 ||
                                  std::string_view("()<>[]{}/%#").find(static_cast<char>(c)) !=
                                      std::string_view::npos;
                       }),
        name.end());
    return name.empty() ? std::string("Font") : name;
}

}  // namespace

// Affects later load() calls only, since a loaded font holds its own data. An empty path brings
// back the system folder.
void setFontRootForTesting(const std::filesystem::path& root)
{
    std::lock_guard lock(g_rootMutex);
    g_root = root;
}

// What load() has opened. Once load() succeeds, the three pointers are set and upem is at least 1,
// so the other methods use them unchecked.
struct PdfEmbeddedFont::Face
{
    BlobPtr blob;
    FacePtr face;
    FontPtr font;
    std::string baseName;
    unsigned upem = 1000;
};

PdfEmbeddedFont::PdfEmbeddedFont(std::unique_ptr<Face> face) : m_face(std::move(face)) {}
// Defined here because destroying the Face needs its complete type, which exists in this file
// only.
PdfEmbeddedFont::~PdfEmbeddedFont() = default;

// Gives null when the name is not in the table (the match is exact, including case), the file
// cannot be read, or the face has no TrueType outlines.
std::unique_ptr<PdfEmbeddedFont> PdfEmbeddedFont::load(std::string_view postScriptName)
{
    const auto* entry =
        std::find_if(std::begin(kFontFiles), std::end(kFontFiles),
                     [&](const FontFile& f) { return postScriptName == f.postScriptName; });
    if (entry == std::end(kFontFiles)) {
        return nullptr;
    }
    const std::filesystem::path path = fontRoot() / entry->path;
    auto face = std::make_unique<Face>();
    face->blob.reset(hb_blob_create_from_file_or_fail(path.c_str()));
    if (!face->blob) {
        return nullptr;
    }
    face->face.reset(hb_face_create(face->blob.get(), entry->index));
    // A missing table comes back as an empty blob, not as null, hence the length test. Without
    // glyf the font could not be embedded as the CIDFontType2 with FontFile2 that writeObjects()
    // writes.
    BlobPtr glyf(hb_face_reference_table(face->face.get(), HB_TAG('g', 'l', 'y', 'f')));
    if (hb_face_get_glyph_count(face->face.get()) == 0 || hb_blob_get_length(glyf.get()) == 0) {
        return nullptr;  // not a TrueType font, or no such face in the collection
    }
    face->font.reset(hb_font_create(face->face.get()));
    // upem is a divisor in advance() and writeObjects(), so it must not be 0.
    face->upem = std::max(1u, hb_face_get_upem(face->face.get()));
    char name[128] = {};
    unsigned size = sizeof name;
    // size goes in as the room in the buffer, terminator included, so a longer name is cut. A
    // result of 0 means the font has no such name, and the requested name is used instead.
    if (hb_ot_name_get_utf8(face->face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID,
                            &size, name) > 0) {
        face->baseName = plainName(name);
    } else {
        face->baseName = plainName(std::string(postScriptName));
    }
    return std::unique_ptr<PdfEmbeddedFont>(new PdfEmbeddedFont(std::move(face)));
}

// Glyph 0 is the "missing glyph" shape, so a character mapped to it counts as absent.
bool PdfEmbeddedFont::hasChar(char32_t c) const
{
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(m_face->font.get(), c, &glyph) != 0 && glyph != 0;
}

// Width in thousandths of an em, the unit of PDF width arrays, cut to a whole number: 1139 units
// at 2048 per em give 1139 * 1000 / 2048 = 556. A character without a glyph has width 0. The
// product is formed in 64 bits so that it cannot overflow.
int PdfEmbeddedFont::advance(char32_t c) const
{
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(m_face->font.get(), c, &glyph) == 0) {
        return 0;
    }
    const hb_position_t units = hb_font_get_glyph_h_advance(m_face->font.get(), glyph);
    return static_cast<int>(static_cast<long long>(units) * 1000 / m_face->upem);
}

// Codes run from 1 without gaps: the first new character gets 1, the next 2, and a repeated one
// gets its old code back. writeObjects() relies on this for the size of its glyph map and for a
// width list that starts at 1. Code 0 is never handed out.
std::uint16_t PdfEmbeddedFont::code(char32_t c)
{
    const auto found = m_codes.find(c);
    if (found != m_codes.end()) {
        return found->second;
    }
    const auto next = static_cast<std::uint16_t>(m_codes.size() + 1);
    m_codes.emplace(c, next);
    return next;
}

// Reserves the number on first use, so pages can refer to the font before it is written. A font
// never asked for keeps 0, and writeObjects() then writes nothing.
std::uint32_t PdfEmbeddedFont::objectNumber(PdfWriter& writer)
{
    if (m_object == 0) {
        m_object = writer.reserveObject();
    }
    return m_object;
}

// Must run after the last code() call for this file, because a character added later would be
// missing from the subset and from the maps. Subsetting and compression come before the further
// objects are reserved, so a failure there returns -108 with none of those numbers taken. Later
// errors are the writer's own.
std::int32_t PdfEmbeddedFont::writeObjects(PdfWriter& writer)
{
    if (m_object == 0 || m_codes.empty()) {
        return 0;
    }
    InputPtr input(hb_subset_input_create_or_fail());
    if (!input) {
        return -108;
    }
    hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
    // Mixes in each character, so that subsets with different characters are likely to get
    // different name tags below.
    std::uint32_t tagHash = 2166136261u;
    for (const auto& [c, code] : m_codes) {
        hb_set_add(unicodes, c);
        tagHash = (tagHash ^ c) * 16777619u;
    }
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
    // The cmap table is not on this list, because the glyph lookup in the subset further down
    // needs it. The name table can go: baseName was read from the full font.
    hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const hb_tag_t tag :
         {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
          HB_TAG('k', 'e', 'r', 'n'), HB_TAG('n', 'a', 'm', 'e'), HB_TAG('p', 'o', 's', 't'),
          HB_TAG('B', 'A', 'S', 'E'), HB_TAG('V', 'O', 'R', 'G')}) {
        hb_set_add(dropped, tag);
    }
    FacePtr subset(hb_subset_or_fail(m_face->face.get(), input.get()));
    if (!subset) {
        return -108;
    }
    BlobPtr data(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(data.get(), &length);
    // Subsetting renumbers the glyphs, so glyph numbers for the embedded file must come from this
    // font and not from m_face.
    FontPtr subsetFont(hb_font_create(subset.get()));

    std::vector<std::uint8_t> packedFont;
    if (length == 0 ||
        !flateCompress({reinterpret_cast<const std::uint8_t*>(bytes), length}, packedFont)) {
        return -108;
    }

    // the code -> glyph map, the widths and the character map, in code order
    std::vector<std::pair<std::uint16_t, char32_t>> byCode;
    for (const auto& [c, code] : m_codes) {
        byCode.emplace_back(code, c);
    }
    // m_codes is keyed by character, while the width list is positional and has to follow the
    // codes.
    std::sort(byCode.begin(), byCode.end());
    // Two bytes for each code from 0 up, so three characters take 8 bytes. The entry for the
    // unused code 0 stays at glyph 0.
    std::vector<std::uint8_t> glyphMap(2 * (byCode.size() + 1), 0);
    // In a /W array this form means "from CID 1 on, these widths": two characters might give "[1
    // [556 278 ]]".
    std::string widths = "[1 [";
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A bfchar block may hold at most 100 entries, so 250 characters make blocks of 100, 100 and
    // 50.
    for (std::size_t start = 0; start < byCode.size(); start += 100) {
        const std::size_t n = std::min<std::size_t>(100, byCode.size() - start);
        cmap += std::to_string(n) + " beginbfchar\n";
        for (std::size_t i = start; i < start + n; ++i) {
            const char32_t c = byCode[i].second;
            std::string unicode;
            if (c > 0xFFFF) {
                // UTF-16 surrogate pair: U+1F600 leaves v = 0xF600, whose upper bits give D83D and
                // lower ten bits DE00, written as D83DDE00.
                const char32_t v = c - 0x10000;
                unicode = hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3FF));
            } else {
                unicode = hex4(c);
            }
            cmap += "<" + hex4(byCode[i].first) + "> <" + unicode + ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    for (const auto& [code, c] : byCode) {
        // Stays 0 when the font lacks the character, so its code shows the missing glyph.
        hb_codepoint_t glyph = 0;
        (void)hb_font_get_nominal_glyph(subsetFont.get(), c, &glyph);
        // High byte first, as a CIDToGIDMap requires: code 3 with glyph 0x0102 puts 01 at byte 6
        // and 02 at byte 7.
        glyphMap[2 * code] = static_cast<std::uint8_t>(glyph >> 8);
        glyphMap[2 * code + 1] = static_cast<std::uint8_t>(glyph & 0xFF);
        widths += std::to_string(advance(c)) + ' ';
    }
    widths += "]]";

    hb_font_extents_t extents{};
    (void)hb_font_get_h_extents(m_face->font.get(), &extents);
    const double scale = 1000.0 / m_face->upem;
    const std::string ascent = number(extents.ascender * scale);
    const std::string descent = number(extents.descender * scale);

    std::string tag;
    // Six letters and a plus sign mark a subset font's name in PDF. The letters are base-26 digits
    // of the hash, lowest first: a hash of 27 would give "BBAAAA".
    for (int i = 0; i < 6; ++i) {
        tag += static_cast<char>('A' + tagHash % 26);
        tagHash /= 26;
    }
    const std::string name = "/" + tag + "+" + m_face->baseName;

    std::vector<std::uint8_t> packedMap;
    std::vector<std::uint8_t> packedCmap;
    if (!flateCompress(glyphMap, packedMap) ||
        !flateCompress({reinterpret_cast<const std::uint8_t*>(cmap.data()), cmap.size()},
                       packedCmap)) {
        return -108;
    }
    // All numbers are reserved before anything is written, because the objects name one another
    // ahead of their own turn.
    const std::uint32_t descendant = writer.reserveObject();
    const std::uint32_t descriptor = writer.reserveObject();
    const std::uint32_t file = writer.reserveObject();
    const std::uint32_t toUnicode = writer.reserveObject();
    const std::uint32_t cidToGid = writer.reserveObject();
    const std::string ref = " 0 R";
    // Identity-H makes each two-byte code in the page text the CID itself, which is why the
    // widths, the glyph map and the character map are all indexed by code(). From here on the
    // first error skips the remaining objects and is returned.
    std::int32_t rc = writer.writeObject(
        m_object, "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                      " /Encoding /Identity-H /DescendantFonts [" + std::to_string(descendant) +
                      ref + "] /ToUnicode " + std::to_string(toUnicode) + ref + " >>");
    if (rc == 0) {
        rc = writer.writeObject(
            descendant,
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                " /FontDescriptor " +
                std::to_string(descriptor) + ref + " /DW 1000 /W " + widths + " /CIDToGIDMap " +
                std::to_string(cidToGid) + ref + " >>");
    }
    if (rc == 0) {
        rc = writer.writeObject(
            descriptor, "<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox [0 " +
                            descent + " 1000 " + ascent + "] /ItalicAngle 0 /Ascent " + ascent +
                            " /Descent " + descent + " /CapHeight " + ascent + " /StemV 80 " +
                            "/FontFile2 " + std::to_string(file) + ref + " >>");
    }
    if (rc == 0) {
        // Length1 is the size of the font file before compression.
        rc = writer.writeObject(
            file, "<< /Length1 " + std::to_string(length) + " /Filter /FlateDecode >>", packedFont,
            true);
    }
    if (rc == 0) {
        rc = writer.writeObject(toUnicode, "<< /Filter /FlateDecode >>", packedCmap, true);
    }
    if (rc == 0) {
        rc = writer.writeObject(cidToGid, "<< /Filter /FlateDecode >>", packedMap, true);
    }
    return rc;
}

}  // namespace lv::plat
