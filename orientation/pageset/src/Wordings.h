// The page set's own text: for each language two pools of wordings written apart (sentences,
// short notes, a shop's receipt, an address with a date, photo captions), the first for
// tuning, the second held out.
#pragma once

#include "lvpageset/PageSet.h"

#include <vector>

namespace lv::pageset {

struct ReceiptItem
{
    const char* name;
    int price;  // in the currency's smallest printed unit (cents; yen and won whole)
};

struct Receipt
{
    const char* shop;
    ReceiptItem items[8];
    const char* total;   // the word before the sum
    const char* thanks;  // the last line
};

struct Pool
{
    std::vector<const char*> prose;  // sentences, set one after another in paragraphs
    std::vector<const char*> notes;  // short notes; '\n' breaks a note's lines
    Receipt receipt;
    std::vector<const char*> address;   // an address block with a date, one entry a line
    std::vector<const char*> captions;  // a photograph's caption
};

/// The language's pool of the half: Tuning the first, HeldOut the second.
const Pool& poolOf(Language language, Half half);

/// A price as the language's receipts print it ("3.40", "3,40 €", "4,500원").
std::string priceText(Language language, int price);

}  // namespace lv::pageset
