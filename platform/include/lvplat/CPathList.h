// Paths handed to C code as one array of C strings (a list struct with `paths` and `count`),
// kept alive as long as the object that holds them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lv::plat {

/// A C list struct `List { const char* const* paths; uint32_t count; }` over copies of the
/// given paths. `list` stays valid, and its strings unchanged, while this object lives.
template <class List>
class CPathList
{
public:
    explicit CPathList(const std::vector<std::filesystem::path>& files)
    {
        m_strings.reserve(files.size());
        for (const std::filesystem::path& f : files) {
            m_strings.push_back(f.string());
        }
        point();
    }
    explicit CPathList(std::vector<std::string> files) : m_strings(std::move(files)) { point(); }
    CPathList(const CPathList&) = delete;
    CPathList& operator=(const CPathList&) = delete;

    List list{};

private:
    void point()
    {
        m_pointers.reserve(m_strings.size());
        for (const std::string& s : m_strings) {
            m_pointers.push_back(s.c_str());
        }
        list.paths = m_pointers.data();
        list.count = static_cast<std::uint32_t>(m_pointers.size());
    }

    std::vector<std::string> m_strings;
    std::vector<const char*> m_pointers;
};

}  // namespace lv::plat
