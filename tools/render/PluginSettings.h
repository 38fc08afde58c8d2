// Programs and parameters named as a user names them on a command line: by index, or by name
// (exactly first, then ignoring case). kestrune-render and kestrune-snapshot take them alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kestrune::render {

struct ParamSetting {
    std::string key; // a name or an index
    float value = 0.0f;
};

// Parses NAME=VALUE or INDEX=VALUE, VALUE a normalised number from 0 to 1. On failure returns
// false and sets error to one line.
bool parseParamSetting(const std::string& text, ParamSetting& setting, std::string& error);

// The index of the program or parameter key names among count, nameOf giving each name. On
// failure returns -1 and sets error to one line (an index out of range, no such name, or a
// parameter name shared by several).
int32_t findProgram(int32_t count, const std::function<std::string(int32_t)>& nameOf,
                    const std::string& key, std::string& error);
int32_t findParam(int32_t count, const std::function<std::string(int32_t)>& nameOf,
                  const std::string& key, std::string& error);

} // namespace kestrune::render
