// Small fixtures of the recognizer tests: hand-made dictionary entries, a bare work table,
// and dictionary files written from entries.
#pragma once

#include "Features.h"
#include "MojiPattern.h"
#include "WorkTable.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

namespace lv::onechar::test {

/// An entry with the given code and class byte; every value set through the lambda-free
/// fields below, norms worked out at the end with finish().
inline MOJI_PATTERN entry(std::uint16_t code, int classByte = kClassKanji)
{
    MOJI_PATTERN e{};
    setCode(e, code);
    e.classByte = static_cast<std::uint8_t>(classByte);
    return e;
}

inline void fill(std::uint8_t* v, std::initializer_list<int> values)
{
    int i = 0;
    for (const int x : values) {
        v[i++] = static_cast<std::uint8_t>(x);
    }
}

/// Norms of 4sdf, peri, mesh and the two first otld layers.
inline void finish(MOJI_PATTERN& e)
{
    clu_norumu_4pm(e);
    clu_norumu_otld(e);
}

/// A zeroed work table with its profile buffers and stage lists, for driving single stages.
class BareTable
{
public:
    static constexpr int kListRoom = 84;

    BareTable()
        : m_table(static_cast<REC_WORKTABLE*>(std::calloc(1, kRecWorkTableBytes))),
          m_profiles(std::make_unique<Profiles>()),
          m_lists(5 * kListRoom, nullptr)
    {
        m_table->profiles = m_profiles.get();
        m_table->bun1Window = kInitialBun1Window;
        m_table->listRoom = kListRoom;
        for (int l = 0; l < 3; ++l) {
            m_table->stage[l] = m_lists.data() + l * kListRoom;
        }
        m_table->result = m_lists.data() + 3 * kListRoom;
        m_table->scratch = m_lists.data() + 4 * kListRoom;
    }
    ~BareTable() { std::free(m_table); }
    BareTable(const BareTable&) = delete;
    BareTable& operator=(const BareTable&) = delete;

    REC_WORKTABLE& operator*() { return *m_table; }
    REC_WORKTABLE* operator->() { return m_table; }
    REC_WORKTABLE* get() { return m_table; }

private:
    REC_WORKTABLE* m_table;
    std::unique_ptr<Profiles> m_profiles;
    std::vector<MOJI_PATTERN*> m_lists;
};

/// Writes a dictionary file: header (validity word, record count, option byte) and the
/// file part of each entry.
void writeDictionary(const std::filesystem::path& path, const std::vector<MOJI_PATTERN>& entries,
                     std::uint32_t validity = 1, std::uint8_t option = 0);

}  // namespace lv::onechar::test
