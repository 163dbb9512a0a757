// Prints the version resource of a Windows program file as Explorer's file properties read it:
// the fixed file and product versions, then each string of the first translation, one
// "Name<TAB>value" line each, in UTF-8. Exit code 1 when the file has no version resource.
//
//   version_resource_check FILE
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
    // The first call measures the UTF-8 size including the terminating null; 1 or less means an
    // empty or unconvertible string. The second call writes the text, and the null is then cut
    // off, so L"ab" gives size 3 and returns "ab".
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (size <= 1)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, NULL, NULL);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

void PrintVersion(const char* name, DWORD high, DWORD low) {
    // Each DWORD holds two 16-bit parts, high word first: high 0x00010002 and low 0x00030004 print
    // as 1.2.3.4.
    std::printf("%s\t%u.%u.%u.%u\n", name, static_cast<unsigned>(HIWORD(high)),
                static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)),
                static_cast<unsigned>(LOWORD(low)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: version_resource_check FILE\n");
        return 2;
    }
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeW(argv[1], &unused);
    // A size of 0 means no version resource; the empty block is never used, since the check below
    // returns first.
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, block.data())) {
        std::fprintf(stderr, "no version resource in %s (error %lu)\n", Utf8(argv[1]).c_str(),
                     GetLastError());
        return 1;
    }

    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    // The root path yields the fixed block; it must be long enough and carry the signature
    // VS_FIXEDFILEINFO defines before its fields are read.
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
        std::fprintf(stderr, "the version resource has no fixed file information\n");
        return 1;
    }
    PrintVersion("FILEVERSION", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    PrintVersion("PRODUCTVERSION", fixed->dwProductVersionMS, fixed->dwProductVersionLS);

    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = NULL;
    // The translation value is an array of language and code page pairs; only the first pair is
    // used.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation)) {
        std::fprintf(stderr, "the version resource names no translation\n");
        return 1;
    }
    std::printf("Translation\t%04x %u\n", translations[0].language, translations[0].codePage);
    const wchar_t* const names[] = {L"CompanyName",  L"FileDescription", L"FileVersion",
                                    L"InternalName", L"LegalCopyright",  L"OriginalFilename",
                                    L"ProductName",  L"ProductVersion"};
    for (const wchar_t* name : names) {
        wchar_t path[128];
        // The string table key is the language then the code page, four hex digits each: language
        // 0x0409 with code page 1200 gives \StringFileInfo\040904b0\CompanyName.
        swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
                 translations[0].codePage, name);
        wchar_t* value = NULL;
        // A string missing from the table is skipped with no output and no error.
        if (VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &length) &&
            length > 0)
            std::printf("%s\t%s\n", Utf8(name).c_str(), Utf8(value).c_str());
    }
    return 0;
}
