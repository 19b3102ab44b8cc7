// XML property-list codec over libplist, and the value helpers the settings code uses.
//
// Contents
//   Value::toInt32(), Value::find()
//   parseXml() / toXml()       text <-> Value; the only places that touch libplist nodes
//   readFile() / writeFile()   whole files; writes go through replaceFileAtomically()
//
// Notes
//   (1) libplist keeps integers as unsigned 64-bit; a negative number is its two's
//       complement there and the writer prints it with its sign again, so Value keeps
//       int64 and converts both ways with a plain cast.
//   (2) libplist's parser and its writer recurse once per nesting level and overflow the
//       stack on hostile input, so the text is checked for depth before it is handed
//       over, and values are checked the same way before they are written.
//   (3) Binary property lists are refused: libplist's binary reader also recurses without
//       a limit, and nothing of ours writes them.
#include "lvplat/PropertyList.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace lv::plist {

namespace {

constexpr int kMaxDepth = 256;  // far beyond any file of ours; keeps libplist's recursion safe
constexpr std::size_t kMaxFileBytes = 64u << 20;  // settings files are a few KiB

struct NodeFree
{
    void operator()(plist_t node) const { plist_free(node); }
};
using NodePtr = std::unique_ptr<void, NodeFree>;

struct MallocFree
{
    void operator()(void* p) const { std::free(p); }
};
using CharPtr = std::unique_ptr<char, MallocFree>;

// Deepest element nesting of an XML text, counted the way libplist reads it: a tag (opening
// or closing) ends at the first '>' outside double quotes (single quotes are plain
// characters to it), a comment at the first "-->", CDATA at the first "]]>", a processing
// instruction at the first "?>" outside double quotes, a DOCTYPE at the first '>' outside
// double quotes. A DOCTYPE with an internal subset ('[') is not modelled and counts as too
// deep; no property list has one. An unterminated construct ends the scan (the parser then
// refuses the text). Closing tags never take the count below zero, so text the parser skips
// cannot buy extra nesting later.
int elementDepth(std::string_view text)
{
    constexpr int kUnmodelled = std::numeric_limits<int>::max();
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    // i at the construct's first character; leaves i after `end` found outside double
    // quotes (npos when there is none)
    auto skipPastQuoted = [&](std::string_view end, bool* sawBracket) {
        bool quoted = false;
        for (std::size_t k = i; k < text.size(); ++k) {
            const char c = text[k];
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && sawBracket && c == '[') {
                *sawBracket = true;
            } else if (!quoted && text.substr(k).starts_with(end)) {
                i = k + end.size();
                return;
            }
        }
        i = std::string_view::npos;
    };
    auto skipPast = [&](std::string_view end) {
        const std::size_t at = text.find(end, i);
        i = at == std::string_view::npos ? std::string_view::npos : at + end.size();
    };
    while (i < text.size() && (i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i += 4;
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i += 9;
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            i += 2;
            skipPastQuoted("?>", nullptr);
        } else if (rest.starts_with("<!")) {
            bool subset = false;
            skipPastQuoted(">", &subset);
            if (subset) {
                return kUnmodelled;
            }
        } else {
            const bool closing = rest.starts_with("</");
            skipPastQuoted(">", nullptr);
            if (i == std::string_view::npos) {
                break;
            }
            if (closing) {
                depth = std::max(0, depth - 1);
            } else if (text[i - 2] != '/') {  // <array/> holds nothing
                deepest = std::max(deepest, ++depth);
            }
        }
    }
    return deepest;
}

bool fromNode(plist_t node, Value* out, int depth)
{
    if (depth > kMaxDepth) {
        return false;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            *out = Value(b != 0);
            return true;
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            *out = Value(static_cast<long long>(static_cast<std::int64_t>(u)));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            *out = Value(d);
            return true;
        }
        case PLIST_STRING: {
            char* raw = nullptr;
            plist_get_string_val(node, &raw);
            CharPtr s(raw);
            *out = Value(std::string(s ? s.get() : ""));
            return true;
        }
        case PLIST_DATA: {
            char* raw = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &raw, &length);
            CharPtr bytes(raw);
            const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.get());
            *out = Value(p ? Data(p, p + length) : Data{});
            return true;
        }
        case PLIST_DATE: {
            std::int32_t sec = 0;
            std::int32_t usec = 0;
            plist_get_date_val(node, &sec, &usec);
            *out = Value(Date{static_cast<double>(sec) + static_cast<double>(usec) / 1e6});
            return true;
        }
        case PLIST_ARRAY: {
            Array items;
            const std::uint32_t n = plist_array_get_size(node);
            items.reserve(n);
            for (std::uint32_t k = 0; k < n; ++k) {
                Value item;
                if (!fromNode(plist_array_get_item(node, k), &item, depth + 1)) {
                    return false;
                }
                items.push_back(std::move(item));
            }
            *out = Value(std::move(items));
            return true;
        }
        case PLIST_DICT: {
            Dict members;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            std::unique_ptr<void, MallocFree> iter(it);
            for (;;) {
                char* rawKey = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, iter.get(), &rawKey, &child);
                CharPtr key(rawKey);
                if (!child) {
                    break;
                }
                Value v;
                if (!key || !fromNode(child, &v, depth + 1)) {
                    return false;
                }
                members.insert_or_assign(std::string(key.get()), std::move(v));
            }
            *out = Value(std::move(members));
            return true;
        }
        default:  // keys outside a dictionary, UIDs: not in an XML property list of ours
            return false;
    }
}

// Null for a value that cannot be written (a null value, a date libplist cannot hold,
// nesting beyond kMaxDepth).
NodePtr toNode(const Value& value, int depth)
{
    if (depth > kMaxDepth) {
        return nullptr;
    }
    const Value::Storage& s = value.storage();
    if (const bool* b = std::get_if<bool>(&s)) {
        return NodePtr(plist_new_bool(*b ? 1 : 0));
    }
    if (const std::int64_t* i = std::get_if<std::int64_t>(&s)) {
        return NodePtr(plist_new_uint(static_cast<std::uint64_t>(*i)));
    }
    if (const double* d = std::get_if<double>(&s)) {
        return NodePtr(plist_new_real(*d));
    }
    if (const std::string* str = std::get_if<std::string>(&s)) {
        return NodePtr(plist_new_string(str->c_str()));
    }
    if (const Data* data = std::get_if<Data>(&s)) {
        return NodePtr(plist_new_data(reinterpret_cast<const char*>(data->data()), data->size()));
    }
    if (const Date* date = std::get_if<Date>(&s)) {
        // libplist holds whole seconds in 32 bits plus microseconds
        const double whole = std::floor(date->seconds);
        if (!std::isfinite(date->seconds) || whole < std::numeric_limits<std::int32_t>::min() ||
            whole > std::numeric_limits<std::int32_t>::max()) {
            return nullptr;
        }
        auto sec = static_cast<std::int64_t>(whole);
        auto usec = static_cast<std::int64_t>(std::llround((date->seconds - whole) * 1e6));
        if (usec >= 1000000) {
            ++sec;
            usec = 0;
        }
        if (sec > std::numeric_limits<std::int32_t>::max()) {
            return nullptr;
        }
        return NodePtr(
            plist_new_date(static_cast<std::int32_t>(sec), static_cast<std::int32_t>(usec)));
    }
    if (const Array* items = std::get_if<Array>(&s)) {
        NodePtr array(plist_new_array());
        for (const Value& item : *items) {
            NodePtr child = toNode(item, depth + 1);
            if (!child) {
                return nullptr;
            }
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    if (const Dict* members = std::get_if<Dict>(&s)) {
        NodePtr dict(plist_new_dict());
        for (const auto& [key, member] : *members) {
            NodePtr child = toNode(member, depth + 1);
            if (!child) {
                return nullptr;
            }
            plist_dict_set_item(dict.get(), key.c_str(), child.release());
        }
        return dict;
    }
    return nullptr;  // a null value has no property-list form
}

}  // namespace

bool Value::toInt32(std::int32_t* out) const
{
    if (const std::int64_t* i = asInt()) {
        *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(*i));
        return true;
    }
    if (const double* d = asReal()) {
        const double t = std::trunc(*d);
        if (!(t >= std::numeric_limits<std::int32_t>::min() &&
              t <= std::numeric_limits<std::int32_t>::max())) {
            return false;  // NaN, infinities and reals beyond 32 bits are not readable
        }
        *out = static_cast<std::int32_t>(t);
        return true;
    }
    return false;
}

const Value* Value::find(std::string_view key) const
{
    const Dict* d = asDict();
    if (!d) {
        return nullptr;
    }
    const auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

std::int32_t parseXml(std::string_view text, Value* out)
{
    if (!out) {
        return os::paramErr;
    }
    *out = Value();
    // XML cannot hold a NUL character, and libplist aborts the process on a string or key
    // holding one; zero bytes after the last tag (a file padded by a power loss) are left to
    // the parser, which ignores them
    const std::size_t lastTag = text.rfind('>');
    if (text.empty() || text.size() > kMaxFileBytes || lastTag == std::string_view::npos ||
        text.substr(0, lastTag).find('\0') != std::string_view::npos ||
        elementDepth(text) > kMaxDepth) {
        return os::genericFailure;
    }
    plist_t raw = nullptr;
    plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &raw);
    NodePtr root(raw);
    if (!root) {
        return os::genericFailure;
    }
    Value v;
    if (!fromNode(root.get(), &v, 0)) {
        return os::genericFailure;
    }
    *out = std::move(v);
    return os::noErr;
}

std::int32_t toXml(const Value& value, std::string* out)
{
    if (!out) {
        return os::paramErr;
    }
    out->clear();
    NodePtr root = toNode(value, 0);
    if (!root) {
        return os::paramErr;
    }
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &raw, &length);
    if (!raw) {
        return os::memFullErr;
    }
    out->assign(raw, length);
    plist_to_xml_free(raw);
    return os::noErr;
}

std::int32_t readFile(const std::filesystem::path& path, Value* out)
{
    if (!out || path.empty()) {
        return os::paramErr;
    }
    *out = Value();
    std::string text;
    if (const std::int32_t rc = plat::readWholeFile(path, kMaxFileBytes, &text); rc != os::noErr) {
        return rc;
    }
    if (text.starts_with("bplist")) {
        return os::genericFailure;
    }
    return parseXml(text, out);
}

std::int32_t writeFile(const std::filesystem::path& path, const Value& value)
{
    if (path.empty()) {
        return os::paramErr;
    }
    std::string xml;
    if (const std::int32_t rc = toXml(value, &xml); rc != os::noErr) {
        return rc;
    }
    return plat::replaceFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()), 0600);
}

}  // namespace lv::plist
