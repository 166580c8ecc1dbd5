/*
 * Maps text byte by byte in both directions; any 8-bit string that goes through DisplayText and
 * then SystemText comes back unchanged.
 */
#include "ui/controls/DisplayText.h"

namespace qui {

QString DisplayText(std::string_view text)
{
    QString out;
    out.reserve(qsizetype(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The length test comes before text[i + 1] is read, so an A1 in last place stays the
        // ordinary character U+00A1.
        if (byte == 0xA1 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xF5) {
            out.append(QChar(kLoweredCapacityArrow));
            ++i;
            continue;
        }
        out.append(QChar(char16_t(byte)));
    }
    return out;
}

std::string SystemText(const QString& text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (const QChar c : text) {
        if (c.unicode() == kLoweredCapacityArrow) {
            out += "\xA1\xF5";
        } else if (c.unicode() < 0x100) {
            out += static_cast<char>(c.unicode());
        } else {
            out += '?';  // outside Latin-1: the system's texts never hold it
        }
    }
    return out;
}

}  // namespace qui
