// Build-time generator of the scanners' ICC profiles: writes one RGB matrix/curve profile per
// model into the folder named by its only argument. Every model gets the same neutral
// characterisation (sRGB primaries, D65 white, gamma 2.2) under its own file name and
// description; colour matching with them leaves colours nearly as scanned.
#include <cstdio>
#include <lcms2.h>
#include <string>

namespace {

struct Model
{
    const char* file;
    const char* description;
};

constexpr Model kModels[] = {
    {"vx-8830QZT3.icm", "vx-8830QZT3"},       {"Lumivane K250.icm", "Lumivane K250"},
    {"Lumivane K6600.icm", "Lumivane K6600"}, {"Lumivane K230.icm", "Lumivane K230"},
    {"Lumivane K6400.icm", "Lumivane K6400"}, {"Lumivane K6200.icm", "Lumivane K6200"},
};

bool writeProfile(const std::string& path, const char* description)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {
        {0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    if (profile == nullptr) {
        return false;
    }
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    const bool ok = cmsSaveProfileToFile(profile, path.c_str()) != 0;
    cmsCloseProfile(profile);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (const Model& m : kModels) {
        const std::string path = std::string(argv[1]) + "/" + m.file;
        if (!writeProfile(path, m.description)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
