#pragma once
// The figures that the Windows program (quorvel-bench-win32.exe) wrote under wine: "key value"
// lines, read back by the native benchmark.
#include <fstream>
#include <map>
#include <string>

namespace bench {

inline std::map<std::string, double> ReadWindowsFigures(const std::string& path) {
    std::map<std::string, double> figures;
    std::ifstream in(path);
    std::string key;
    double value = 0;
    while (in >> key >> value)
        figures[key] = value;
    return figures;
}

}  // namespace bench
