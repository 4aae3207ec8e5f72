#include "core/PlainXml.h"

#include "core/Table.h"

#include <cctype>
#include <cstring>

namespace norvex::plainxml {

namespace {

// Eight bytes at a time: whether any of them is one the scan must look at
// (a control character, a byte of a multi-byte character, "&" or "]").
constexpr quint64 kOnes = 0x0101010101010101ULL;
constexpr quint64 kHighs = 0x8080808080808080ULL;

bool anyByte(quint64 w, unsigned char b)
{
    const quint64 x = w ^ (kOnes * b);
    return ((x - kOnes) & ~x & kHighs) != 0;
}

bool needsLook(quint64 w)
{
    const bool high = (w & kHighs) != 0;
    const bool control = ((w - kOnes * 0x20) & ~w & kHighs) != 0; // a byte below 0x20
    return high || control || anyByte(w, '&') || anyByte(w, ']');
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at p (p[0] >= 0x80) of an XML
// character (no surrogates, not U+FFFE or U+FFFF); 0 when there is none.
size_t utf8Length(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    const size_t left = size_t(end - p);
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return 0;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F))
            return 0; // overlong, surrogate
        if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
            return 0; // U+FFFE, U+FFFF
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))
            return 0; // overlong, beyond U+10FFFF
        return 4;
    }
    return 0;
}

bool isXmlChar(unsigned long v)
{
    return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD)
        || (v >= 0x10000 && v <= 0x10FFFF);
}

// Length of the reference at p (p[0] == '&'): a predefined entity or a
// character reference to an XML character; 0 for anything else.
size_t referenceLength(const unsigned char* p, const unsigned char* end)
{
    const std::string_view rest(reinterpret_cast<const char*>(p), size_t(end - p));
    for (std::string_view entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        if (rest.substr(0, entity.size()) == entity)
            return entity.size();
    }
    if (rest.size() < 4 || rest[1] != '#')
        return 0;
    const bool hex = rest[2] == 'x';
    size_t i = hex ? 3 : 2;
    unsigned long value = 0;
    const size_t first = i;
    for (; i < rest.size() && i < first + 8; ++i) {
        const char c = rest[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + unsigned(digit);
    }
    if (i == first || i >= rest.size() || rest[i] != ';' || !isXmlChar(value))
        return 0;
    return i + 1;
}

// The bytes of a plain document: UTF-8 of XML characters, references as
// above, no "]]>". Markup other than elements (DOCTYPE, comments, CDATA,
// processing instructions) is refused after parsing, by its nodes.
bool plainBytes(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, sizeof w);
            if (!needsLook(w)) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r')
                return false;
            ++p;
        } else if (c >= 0x80) {
            const size_t n = utf8Length(p, end);
            if (n == 0)
                return false;
            p += n;
        } else if (c == '&') {
            const size_t n = referenceLength(p, end);
            if (n == 0)
                return false;
            p += n;
        } else if (c == ']' && end - p >= 3 && p[1] == ']' && p[2] == '>') {
            return false;
        } else {
            ++p;
        }
    }
    return true;
}

bool plainName(const char* name)
{
    for (const char* c = name; *c; ++c) {
        if (*c == ':' || static_cast<unsigned char>(*c) >= 0x80)
            return false;
    }
    return true;
}

// The declaration as the writers write it: version 1.0, then optionally the
// encoding UTF-8 and standalone yes or no, nothing else.
bool plainDeclaration(const pugi::xml_node& declaration)
{
    pugi::xml_attribute a = declaration.first_attribute();
    if (!a || std::strcmp(a.name(), "version") != 0 || std::strcmp(a.value(), "1.0") != 0)
        return false;
    a = a.next_attribute();
    if (a && std::strcmp(a.name(), "encoding") == 0) {
        if (!sameName(a.value(), "UTF-8"))
            return false;
        a = a.next_attribute();
    }
    if (a && std::strcmp(a.name(), "standalone") == 0) {
        if (std::strcmp(a.value(), "yes") != 0 && std::strcmp(a.value(), "no") != 0)
            return false;
        a = a.next_attribute();
    }
    return !a;
}

} // namespace

bool sameName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

bool plainAttributes(const pugi::xml_node& element)
{
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (!plainName(a.name()) || std::strncmp(a.name(), "xmlns", 5) == 0 || std::strchr(a.value(), '<'))
            return false;
        for (pugi::xml_attribute b = element.first_attribute(); b != a; b = b.next_attribute()) {
            if (std::strcmp(a.name(), b.name()) == 0)
                return false;
        }
    }
    return true;
}

bool parse(pugi::xml_document& doc, QByteArrayView bytes, const char* rowElement)
{
    if (!plainBytes(bytes))
        return false;
    // Whitespace alone is kept as the text of an element that holds nothing
    // else (a field "<Name> </Name>"), and dropped between elements. Every
    // other kind of markup becomes a node, to be refused below, and so does
    // text beside the root element (as a fragment; else it would be dropped).
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single
        | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype | pugi::parse_fragment;
    if (!doc.load_buffer(bytes.data(), size_t(bytes.size()), options, pugi::encoding_utf8))
        return false;
    // One root element, optionally after the declaration; nothing else.
    int elements = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element)
            ++elements;
        else if (n.type() != pugi::node_declaration || n != doc.first_child() || !plainDeclaration(n))
            return false;
    }
    if (elements != 1)
        return false;
    // Elements and text only; every element name, and the attributes not
    // left to the caller.
    pugi::xml_node n = doc.document_element();
    while (n) {
        if (n.type() == pugi::node_element) {
            if (!plainName(n.name()))
                return false;
            if ((!rowElement || std::strcmp(n.name(), rowElement) != 0) && !plainAttributes(n))
                return false;
        } else if (n.type() != pugi::node_pcdata) {
            return false;
        }
        if (pugi::xml_node c = n.first_child()) {
            n = c;
            continue;
        }
        while (n && !n.next_sibling())
            n = n.parent();
        if (n)
            n = n.next_sibling();
    }
    return true;
}

bool fieldText(const pugi::xml_node& element, const char** text)
{
    const pugi::xml_node content = element.first_child();
    if (!content) {
        *text = "";
        return true;
    }
    if (content.type() != pugi::node_pcdata || content.next_sibling())
        return false;
    *text = content.value();
    return true;
}

int FieldNames::indexOf(const char* name)
{
    const size_t length = std::strlen(name);
    const size_t n = m_seen.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (m_last + 1 + k) % n;
        const std::string& seen = m_seen[i].first;
        if (seen.size() == length && std::memcmp(seen.data(), name, length) == 0) {
            m_last = i;
            return m_seen[i].second;
        }
    }
    const int field = m_schema->indexOf(QString::fromUtf8(name, qsizetype(length)));
    m_seen.emplace_back(std::string(name, length), field);
    m_last = m_seen.size() - 1;
    return field;
}

FieldNames& SchemaNames::of(const TableSchema& schema)
{
    for (const auto& level : m_levels) {
        if (&level->schema() == &schema)
            return *level;
    }
    m_levels.push_back(std::make_unique<FieldNames>(schema));
    return *m_levels.back();
}

} // namespace norvex::plainxml
