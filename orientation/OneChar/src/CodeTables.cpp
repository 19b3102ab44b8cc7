// Code tables of the final judgement and the confidence score.
#include "CodeTables.h"

namespace lv::onechar {

// １ Ｉ ｌ ｉ ｊ
const std::uint16_t jug_11[] = {0x8250, 0x8268, 0x828C, 0x8289, 0x828A, 0};
// − 一 ← → ー and the dash-like marks of vertical lines
const std::uint16_t jug_21[] = {0x817C, 0x88EA, 0x81A9, 0x81A8, 0x815B, 0x2E35,
                                0x2E36, 0x2E37, 0x2E38, 0x2E43, 0x2E44, 0};
// ０ Ｏ ｏ
const std::uint16_t jug_31[] = {0x824F, 0x826E, 0x828F, 0};
// Ｃ Ｏ Ｓ Ｖ Ｗ Ｘ Ｚ
const std::uint16_t jug_41[] = {0x8262, 0x826E, 0x8272, 0x8275, 0x8276, 0x8277, 0x8279, 0};
// ｃ ｏ ｓ ｖ ｗ ｘ ｚ
const std::uint16_t jug_42[] = {0x8283, 0x828F, 0x8293, 0x8296, 0x8297, 0x8298, 0x829A, 0};
// あ い う え お つ や ゆ よ わ
const std::uint16_t jug_51[] = {0x82A0, 0x82A2, 0x82A4, 0x82A6, 0x82A8, 0x82C2,
                                0x82E2, 0x82E4, 0x82E6, 0x82ED, 0};
// ぁ ぃ ぅ ぇ ぉ っ ゃ ゅ ょ ゎ
const std::uint16_t jug_52[] = {0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1,
                                0x82E1, 0x82E3, 0x82E5, 0x82EC, 0};
// ア イ ウ エ オ ツ ヤ ユ ヨ ワ
const std::uint16_t jug_61[] = {0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x8363,
                                0x8384, 0x8386, 0x8388, 0x838F, 0};
// ァ ィ ゥ ェ ォ ッ ャ ュ ョ ヮ
const std::uint16_t jug_62[] = {0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8362,
                                0x8383, 0x8385, 0x8387, 0x838E, 0};
// ば び ぶ べ ぼ た か
const std::uint16_t jug_71[] = {0x82CE, 0x82D1, 0x82D4, 0x82D7, 0x82DA, 0x82BD, 0x82A9, 0};
// ぱ ぴ ぷ ぺ ぽ だ が
const std::uint16_t jug_72[] = {0x82CF, 0x82D2, 0x82D5, 0x82D8, 0x82DB, 0x82BE, 0x82AA, 0};
// バ ビ ブ ベ ボ
const std::uint16_t jug_81[] = {0x836F, 0x8372, 0x8375, 0x8378, 0x837B, 0};
// パ ピ プ ペ ポ
const std::uint16_t jug_82[] = {0x8370, 0x8373, 0x8376, 0x8379, 0x837C, 0};
// Ｔ 丁
const std::uint16_t jug_91[] = {0x8273, 0x929A, 0};
// 「 『 ｒ
const std::uint16_t jug_101[] = {0x8175, 0x8177, 0x8292, 0};
// う ぅ ラ
const std::uint16_t jug_111[] = {0x82A4, 0x82A3, 0x8389, 0};
// 」 Ｊ ｊ
const std::uint16_t jug_121[] = {0x8176, 0x8269, 0x828A, 0};
// ８ Ｂ
const std::uint16_t jug_131[] = {0x8257, 0x8261, 0};
// ９ ｇ
const std::uint16_t jug_141[] = {0x8258, 0x8287, 0};
// Ｔ 下
const std::uint16_t jug_151[] = {0x8273, 0x89BA, 0};
// Ｓ ｓ (with ５, ３ and ６)
const std::uint16_t jug_161[] = {0x8272, 0x8293, 0};
// ５
const std::uint16_t jug_162[] = {0x8254, 0};
// ３
const std::uint16_t jug_172[] = {0x8252, 0};
// ６
const std::uint16_t jug_182[] = {0x8255, 0};
// 目 日
const std::uint16_t jug_191[] = {0x96DA, 0x93FA, 0};
// 東 束
const std::uint16_t jug_201[] = {0x938C, 0x91A9, 0};
// 閃 閉 閏 開 間 問 閑 閣 関 閤 閥 閲 闇 闘
const std::uint16_t jug_211[] = {0x914D, 0x95C2, 0x895B, 0x8A4A, 0x8AD4, 0x96E2, 0x8AD5, 0x8A74,
                                 0x8AD6, 0x8D7D, 0x94B4, 0x897B, 0x88C5, 0x93AC, 0};
// 味 昧
const std::uint16_t jug_221[] = {0x96A1, 0x9686, 0};
// 中 申
const std::uint16_t jug_231[] = {0x9286, 0x905C, 0};
// 口 四 田 囚 因 回 団 囲 困 図 固 国 圏 園
const std::uint16_t jug_241[] = {0x8CFB, 0x8E6C, 0x9363, 0x8EFA, 0x88F6, 0x89F1, 0x9263, 0x88CD,
                                 0x8DA2, 0x907D, 0x8CC5, 0x8D91, 0x8C97, 0x8980, 0};
// 来 釆 采
const std::uint16_t jug_251[] = {0x9788, 0x94CE, 0x8DD1, 0};
// タ 夕 ク
const std::uint16_t jug_261[] = {0x835E, 0x975B, 0x834E, 0};
// ば ぼ
const std::uint16_t jug_271[] = {0x82CE, 0x82DA, 0};
// Ｌ and the L-like mark of vertical lines
const std::uint16_t jug_281[] = {0x826B, 0x2E40, 0};
// 昨 咋
const std::uint16_t jug_291[] = {0x8DF0, 0x8DEE, 0};
// 矢 失
const std::uint16_t jug_301[] = {0x96EE, 0x8EB8, 0};
// 。 ゜ 〇 ☆ ○ ◇ □ △
const std::uint16_t jug_311[] = {0x8142, 0x814B, 0x815A, 0x8199, 0x819B, 0x819E, 0x81A0, 0x81A2, 0};
// ． ・ ★ ● ◆ ■ ▲
const std::uint16_t jug_312[] = {0x8144, 0x8145, 0x819A, 0x819C, 0x819F, 0x81A1, 0x81A3, 0};

// ガ ギ グ ゲ ゴ ザ ジ ズ ゼ ゾ ダ ヂ ヅ デ ド バ パ ビ ピ ブ プ ベ ペ ボ ポ, ノ, レ, ル
const CodeWeight data_box_kkana[] = {
    {0x834B, 0.9f}, {0x834D, 0.9f}, {0x834F, 0.9f}, {0x8351, 0.9f}, {0x8353, 0.9f}, {0x8355, 0.9f},
    {0x8357, 0.9f}, {0x8359, 0.9f}, {0x835B, 0.9f}, {0x835D, 0.9f}, {0x835F, 0.9f}, {0x8361, 0.9f},
    {0x8364, 0.9f}, {0x8366, 0.9f}, {0x8368, 0.9f}, {0x836F, 0.9f}, {0x8370, 0.9f}, {0x8372, 0.9f},
    {0x8373, 0.9f}, {0x8375, 0.9f}, {0x8376, 0.9f}, {0x8378, 0.9f}, {0x8379, 0.9f}, {0x837B, 0.9f},
    {0x837C, 0.9f}, {0x836D, 1.1f}, {0x838C, 1.1f}, {0x838B, 0.9f}, {0, 0.0f},
};
// が ぎ ぐ げ ご ざ じ ず ぜ ぞ だ ぢ づ で ど ば ぱ び ぴ ぶ ぷ べ ぺ ぼ ぽ, れ, い, り, に
const CodeWeight data_box_hkana[] = {
    {0x82AA, 0.9f}, {0x82AC, 0.9f}, {0x82AE, 0.9f}, {0x82B0, 0.9f}, {0x82B2, 0.9f}, {0x82B4, 0.9f},
    {0x82B6, 0.9f}, {0x82B8, 0.9f}, {0x82BA, 0.9f}, {0x82BC, 0.9f}, {0x82BE, 0.9f}, {0x82C0, 0.9f},
    {0x82C3, 0.9f}, {0x82C5, 0.9f}, {0x82C7, 0.9f}, {0x82CE, 0.9f}, {0x82CF, 0.9f}, {0x82D1, 0.9f},
    {0x82D2, 0.9f}, {0x82D4, 0.9f}, {0x82D5, 0.9f}, {0x82D7, 0.9f}, {0x82D8, 0.9f}, {0x82DA, 0.9f},
    {0x82DB, 0.9f}, {0x82EA, 0.8f}, {0x82A2, 0.9f}, {0x82E8, 0.9f}, {0x82C9, 0.9f}, {0, 0.0f},
};
// 、 。 ， ．
const CodeWeight data_box_ssss[] = {
    {0x8141, 0.8f}, {0x8142, 0.8f}, {0x8143, 0.8f}, {0x8144, 0.8f}, {0, 0.0f},
};
// １ Ｉ ｉ ｊ, ｌ
const CodeWeight data_box_tate[] = {
    {0x8250, 0.8f}, {0x8268, 0.8f}, {0x8289, 0.8f}, {0x828A, 0.8f}, {0x828C, 0.5f}, {0, 0.0f},
};
// −, 一, ー
const CodeWeight data_box_yoko[] = {
    {0x817C, 0.5f},
    {0x88EA, 0.8f},
    {0x815B, 0.8f},
    {0, 0.0f},
};
const CodeWeight data_box_kanj[] = {{0, 0.0f}};
const CodeWeight data_box_suji[] = {{0, 0.0f}};
const CodeWeight data_box_eiji[] = {{0, 0.0f}};
const CodeWeight data_box_kigo[] = {{0, 0.0f}};

int find_code(std::uint16_t code, const std::uint16_t* list)
{
    for (int i = 0; list[i] != 0; ++i) {
        if (list[i] == code) {
            return i;
        }
    }
    return -1;
}

int moji_kind_jug(std::uint16_t code)
{
    if (code == 0) {
        return 91;
    }
    if ((code >= 0x889F && code <= 0x9872) || (code >= 0x989F && code <= 0xEAA4)) {
        return 51;
    }
    if (code >= 0x829F && code <= 0x82F1) {
        return 21;
    }
    if (code >= 0x8340 && code <= 0x8396) {
        return 22;
    }
    if (code >= 0x8260 && code <= 0x8279) {
        return 31;
    }
    if (code >= 0x8281 && code <= 0x829A) {
        return 32;
    }
    if (code >= 0x824F && code <= 0x8258) {
        return 41;
    }
    if (code == 0x815B) {
        return 22;
    }
    return 11;
}

int find_code_2_kaku(std::uint16_t code, float* weight, const CodeWeight* table)
{
    for (int i = 0; table[i].code != 0; ++i) {
        if (table[i].code == code) {
            *weight = table[i].weight;
            return 1;
        }
    }
    return -1;
}

float codeWeight(std::uint16_t code, const CodeWeight* table)
{
    float weight = 1.0f;
    (void)find_code_2_kaku(code, &weight, table);
    return weight;
}

}  // namespace lv::onechar
