// Property lists nested to a chosen depth, built in memory, for tests of readers that must refuse
// hostile nesting without parsing it: a binary one (its object table written here) and an XML one.
// Both hold a root dictionary with the given text entries and, under the key "Nested", a chain of
// arrays, so that `containers` counts the root dictionary and every array; the innermost array
// holds the integer 1.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvane::test
{

using PlistTextEntries = std::vector<std::pair<std::string, std::string>>;

// One object of a binary property list: an array or dictionary of references (a dictionary's
// keys first, then its values), an integer or an ASCII text.
struct BinaryPlistObject {
    enum Kind { Array, Dictionary, Integer, Text } kind = Integer;
    std::vector<uint32_t> refs;
    int64_t integer = 0;
    std::string text;
};

// The bytes of a binary property list ("bplist00", 4-byte references and offsets).
inline QByteArray BinaryPropertyList(const std::vector<BinaryPlistObject>& objects, uint32_t top)
{
    auto bigEndian = [](QByteArray& out, uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    auto marker = [&](QByteArray& out, uint8_t type, uint64_t count) {
        if (count < 15) {
            out.append(static_cast<char>((type << 4) | count));
        } else {
            out.append(static_cast<char>((type << 4) | 0x0F));
            out.append(static_cast<char>(0x13));
            bigEndian(out, count, 8);
        }
    };
    QByteArray out("bplist00");
    std::vector<uint64_t> offsets;
    offsets.reserve(objects.size());
    for (const BinaryPlistObject& object : objects) {
        offsets.push_back(static_cast<uint64_t>(out.size()));
        switch (object.kind) {
        case BinaryPlistObject::Array:
            marker(out, 0xA, object.refs.size());
            break;
        case BinaryPlistObject::Dictionary:
            marker(out, 0xD, object.refs.size() / 2);
            break;
        case BinaryPlistObject::Integer:
            out.append(static_cast<char>(0x13));
            bigEndian(out, static_cast<uint64_t>(object.integer), 8);
            break;
        case BinaryPlistObject::Text:
            marker(out, 0x5, object.text.size());
            out.append(object.text.data(), static_cast<qsizetype>(object.text.size()));
            break;
        }
        for (uint32_t ref : object.refs)
            bigEndian(out, ref, 4);
    }
    const uint64_t table = static_cast<uint64_t>(out.size());
    for (uint64_t offset : offsets)
        bigEndian(out, offset, 4);
    out.append(QByteArray(6, '\0'));
    out.append(static_cast<char>(4)); // offset size
    out.append(static_cast<char>(4)); // reference size
    bigEndian(out, objects.size(), 8);
    bigEndian(out, top, 8);
    bigEndian(out, table, 8);
    return out;
}

inline QByteArray NestedBinaryPropertyList(int containers, const PlistTextEntries& entries = {})
{
    std::vector<BinaryPlistObject> objects;
    objects.push_back({BinaryPlistObject::Dictionary, {}, 0, {}});
    std::vector<uint32_t> keys, values;
    auto add = [&](BinaryPlistObject object) {
        objects.push_back(std::move(object));
        return static_cast<uint32_t>(objects.size() - 1);
    };
    for (const auto& [key, value] : entries) {
        keys.push_back(add({BinaryPlistObject::Text, {}, 0, key}));
        values.push_back(add({BinaryPlistObject::Text, {}, 0, value}));
    }
    if (containers > 1) {
        keys.push_back(add({BinaryPlistObject::Text, {}, 0, "Nested"}));
        const uint32_t first = static_cast<uint32_t>(objects.size());
        values.push_back(first);
        for (int i = 1; i < containers; ++i)
            add({BinaryPlistObject::Array, {static_cast<uint32_t>(objects.size() + 1)}, 0, {}});
        add({BinaryPlistObject::Integer, {}, 1, {}});
    }
    objects[0].refs = keys;
    objects[0].refs.insert(objects[0].refs.end(), values.begin(), values.end());
    return BinaryPropertyList(objects, 0);
}

// `closed`: whether the arrays are closed again (a hostile file need not bother, which keeps a
// million levels within a few megabytes).
inline QByteArray NestedXMLPropertyList(int containers, const PlistTextEntries& entries = {}, bool closed = true)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
                     "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries)
        out += "<key>" + QByteArray::fromStdString(key) + "</key><string>" + QByteArray::fromStdString(value) +
               "</string>\n";
    if (containers > 1) {
        out += "<key>Nested</key>";
        out += QByteArray("<array>").repeated(containers - 1);
        if (closed) {
            out += "<integer>1</integer>";
            out += QByteArray("</array>").repeated(containers - 1);
        }
    }
    if (closed)
        out += "\n</dict>\n</plist>\n";
    return out;
}

} // namespace korvane::test
