// A test application: writes the files it was opened with beside itself (opened.txt), one
// argument a line.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    std::ofstream out(self.parent_path() / "opened.txt.part");
    for (int i = 1; i < argc; ++i) {
        out << argv[i] << '\n';
    }
    out.close();
    std::filesystem::rename(self.parent_path() / "opened.txt.part",
                            self.parent_path() / "opened.txt");
    return 0;
}
