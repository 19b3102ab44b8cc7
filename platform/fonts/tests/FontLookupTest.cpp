// Font names answered by fontconfig over known font files (the DejaVu faces scripts/deps
// installs), without the machine's configuration.
#include "lvplat/FontLookup.h"

#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kFonts = "/usr/share/fonts/truetype/dejavu";

// Only these two faces exist for the lookup, so each answer is predictable. An unknown name still
// gets a face, and sameFont alone tells that it is a substitute.
TEST(FontLookup, NamesAreAnsweredByTheirFaceOrTellASubstitute)
{
    const auto lookup =
        lv::plat::fontLookupOver({kFonts / "DejaVuSans.ttf", kFonts / "DejaVuSans-Bold.ttf"});
    struct Case
    {
        const char* name;
        const char* file;  // null: either face may stand in
        bool sameFont;
    };
    const Case cases[] = {
        {"DejaVuSans", "DejaVuSans.ttf", true},            // PostScript name
        {"DejaVuSans-Bold", "DejaVuSans-Bold.ttf", true},  // PostScript name of the other face
        {"dejavu sans", "DejaVuSans.ttf", true},           // family, any case
        {"Helvetica", nullptr, false},                     // not installed: a substitute
        {"HiraKakuPro-W3", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<lv::plat::FontFace> face = lookup->match(c.name);
        ASSERT_TRUE(face.has_value());
        // Which face replaces a missing font is fontconfig's choice, so the file is checked only
        // for names that are installed.
        if (c.file != nullptr) {
            EXPECT_EQ(kFonts / c.file, face->file);
        }
        EXPECT_EQ(c.sameFont, face->sameFont);
        // Regular and Bold share this family name, so it holds for substitutes too.
        EXPECT_EQ("DejaVu Sans", face->family);
        EXPECT_EQ("TrueType", face->format);
        EXPECT_TRUE(face->outline);
        EXPECT_GT(face->version, 0);
        // Copies are counted by PostScript name, which differs between the two faces.
        EXPECT_EQ(1, face->copies);
    }
    const std::optional<lv::plat::FontFace> regular = lookup->match("DejaVuSans");
    ASSERT_TRUE(regular.has_value());
    EXPECT_EQ("DejaVuSans", regular->postscriptName);
    EXPECT_EQ("DejaVu Sans", regular->fullName);
}

TEST(FontLookup, CopiesOfAFaceAreCountedAndNoFontsAnswerNothing)
{
    lv::test::TempHome home;
    // The copy keeps its PostScript name under another file name, so the lookup lists two files
    // for one face.
    fs::copy_file(kFonts / "DejaVuSans.ttf", home.root() / "copy.ttf");
    const auto twice =
        lv::plat::fontLookupOver({kFonts / "DejaVuSans.ttf", home.root() / "copy.ttf"});
    const std::optional<lv::plat::FontFace> face = twice->match("DejaVuSans");
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(2, face->copies);

    // With no face to fall back on, even the substitute match finds nothing.
    EXPECT_FALSE(lv::plat::fontLookupOver({})->match("DejaVuSans").has_value());
    // A file that cannot be added is passed over without an error, which leaves the same empty
    // set.
    EXPECT_FALSE(lv::plat::fontLookupOver({home.root() / "missing.ttf"})->match("x").has_value());
}

}  // namespace
