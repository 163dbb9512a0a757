#pragma once
// Text put into a report's HTML or XML: the characters that would end an element or an
// attribute become entities. For XML the apostrophe goes too, and a control character that
// XML 1.0 forbids becomes '?'.
#include <string>

enum MarkupKind { HTML_MARKUP, XML_MARKUP };

inline std::string MarkupText(const std::string& text, MarkupKind kind = HTML_MARKUP) {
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
        else if (kind == XML_MARKUP && c == '\'')
            escaped += "&apos;";
        else if (kind == XML_MARKUP && u < 0x20 && c != '\n' && c != '\t' && c != '\r')
            escaped += '?';
        else
            escaped += c;
    }
    return escaped;
}
