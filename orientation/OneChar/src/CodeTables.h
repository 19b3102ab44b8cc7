// Code tables of the final judgement and the confidence score: groups of confusable
// characters, feature subsets that separate them, and per-code weights. Codes are Shift-JIS
// values as numbers; every list ends with 0.
#pragma once

#include <cstdint>

namespace lv::onechar {

// Confusable groups (the character each code stands for is noted beside it).
extern const std::uint16_t jug_11[];
extern const std::uint16_t jug_21[];
extern const std::uint16_t jug_31[];
extern const std::uint16_t jug_41[];
extern const std::uint16_t jug_42[];
extern const std::uint16_t jug_51[];
extern const std::uint16_t jug_52[];
extern const std::uint16_t jug_61[];
extern const std::uint16_t jug_62[];
extern const std::uint16_t jug_71[];
extern const std::uint16_t jug_72[];
extern const std::uint16_t jug_81[];
extern const std::uint16_t jug_82[];
extern const std::uint16_t jug_91[];
extern const std::uint16_t jug_101[];
extern const std::uint16_t jug_111[];
extern const std::uint16_t jug_121[];
extern const std::uint16_t jug_131[];
extern const std::uint16_t jug_141[];
extern const std::uint16_t jug_151[];
extern const std::uint16_t jug_161[];
extern const std::uint16_t jug_162[];
extern const std::uint16_t jug_172[];
extern const std::uint16_t jug_182[];
extern const std::uint16_t jug_191[];
extern const std::uint16_t jug_201[];
extern const std::uint16_t jug_211[];
extern const std::uint16_t jug_221[];
extern const std::uint16_t jug_231[];
extern const std::uint16_t jug_241[];
extern const std::uint16_t jug_251[];
extern const std::uint16_t jug_261[];
extern const std::uint16_t jug_271[];
extern const std::uint16_t jug_281[];
extern const std::uint16_t jug_291[];
extern const std::uint16_t jug_301[];
extern const std::uint16_t jug_311[];
extern const std::uint16_t jug_312[];

// Characters the rules name on their own.
inline constexpr std::uint16_t kCodeSmallI = 0x8289;           // ｉ
inline constexpr std::uint16_t kCodeSmallJ = 0x828A;           // ｊ
inline constexpr std::uint16_t kCodeSmallR = 0x8292;           // ｒ
inline constexpr std::uint16_t kCodeCornerOpen = 0x8175;       // 「
inline constexpr std::uint16_t kCodeWhiteCornerOpen = 0x8177;  // 『
inline constexpr std::uint16_t kCodeLongVowel = 0x815B;        // ー
inline constexpr std::uint16_t kCodeHigashi = 0x938C;          // 東
inline constexpr std::uint16_t kCodeCapitalL = 0x826B;         // Ｌ
inline constexpr std::uint16_t kCodeVerticalL = 0x2E40;        // the L-like mark of vertical lines
inline constexpr std::uint16_t kCodeBoku = 0x966D;             // 卜
inline constexpr std::uint16_t kCodeKatakanaNo = 0x836D;       // ノ
inline constexpr std::uint16_t kCodeKatakanaHa = 0x836E;       // ハ
inline constexpr std::uint16_t kCodeKatakanaBa = 0x836F;       // バ
inline constexpr std::uint16_t kCodeKatakanaPa = 0x8370;       // パ

/// Index of the code in a 0-ended list, -1 when absent.
int find_code(std::uint16_t code, const std::uint16_t* list);

/// Class code of a character code: 11 symbols, 21 hiragana, 22 katakana, 31 upper-case and
/// 32 lower-case Latin, 41 digits, 51 kanji, 91 no code.
int moji_kind_jug(std::uint16_t code);

/// A code with a weight of the confidence score.
struct CodeWeight
{
    std::uint16_t code;  // 0 ends a table
    float weight;
};
static_assert(sizeof(CodeWeight) == 8);  // code, two spare bytes, weight

extern const CodeWeight data_box_kkana[];
extern const CodeWeight data_box_hkana[];
extern const CodeWeight data_box_ssss[];
extern const CodeWeight data_box_tate[];
extern const CodeWeight data_box_yoko[];
extern const CodeWeight data_box_kanj[];
extern const CodeWeight data_box_suji[];
extern const CodeWeight data_box_eiji[];
extern const CodeWeight data_box_kigo[];

/// Weight of the code in a table: 1 and the weight in *weight when it is listed, -1 (*weight
/// untouched) when it is not.
int find_code_2_kaku(std::uint16_t code, float* weight, const CodeWeight* table);

/// Weight of the code in a table, or 1 when it is not listed.
float codeWeight(std::uint16_t code, const CodeWeight* table);

}  // namespace lv::onechar
