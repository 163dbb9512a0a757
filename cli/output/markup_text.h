#pragma once
// Text put into a report's HTML or XML: the characters that would end an element or an
// attribute become entities. For XML the apostrophe goes too, and a control character that
// XML 1.0 forbids becomes '?'.
#include <string>

namespace markup_detail {

inline std::string Escaped(const std::string& text, bool xml) {
    std::string escaped;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else if (c == '"')
            escaped += "&quot;";
        else if (xml && c == '\'')
            escaped += "&apos;";
        else if (xml && u < 0x20 && c != '\n' && c != '\t' && c != '\r')
            escaped += '?';
        else
            escaped += c;
    }
    return escaped;
}

}  // namespace markup_detail

inline std::string HtmlText(const std::string& text) {
    return markup_detail::Escaped(text, false);
}

inline std::string XmlText(const std::string& text) {
    return markup_detail::Escaped(text, true);
}
