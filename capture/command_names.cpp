#include "capture/command_names.h"

#include <cstdio>

std::string CommandName(int code) {
    static const struct {
        int code;
        const char* name;
    } names[] = {
        {0x01, "CaptureImage"},       {0x02, "ExtractFeatures"},      {0x03, "MatchFeatures"},
        {0x04, "SearchTemplates"},    {0x05, "MergeFeatures"},        {0x06, "StoreTemplate"},
        {0x07, "LoadTemplate"},       {0x08, "ReadFeatures"},         {0x09, "WriteFeatures"},
        {0x0A, "ReadImage"},          {0x0C, "DeleteTemplates"},      {0x0D, "EmptyTemplates"},
        {0x0E, "SetSystemParameter"}, {0x0F, "ReadSystemParameters"}, {0x12, "SetPassword"},
        {0x13, "VerifyPassword"},     {0x1F, "ReadIndexTable"},
    };
    for (const auto& entry : names) {
        if (entry.code == code)
            return entry.name;
    }
    char text[32];
    std::snprintf(text, sizeof text, "command 0x%02X", code & 0xFF);
    return text;
}
