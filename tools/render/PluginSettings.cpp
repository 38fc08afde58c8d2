/*
 * Turns command-line text into parameter settings and resolves program and parameter keys to
 * indices. A key made only of digits is always treated as an index and checked against count; it
 * is never looked up as a name. Any other key is compared with names gathered once through nameOf,
 * first exactly and then with both sides lowered. Programs take the first match in a pass, while
 * parameters must match exactly one name in a pass, so a name shared by several parameters is an
 * error that asks for the index.
 */
#include "PluginSettings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kestrune::render {

namespace {

bool isAllDigits(const std::string& text) {
    // An empty key is not an index, so it goes on to the name lookup.
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string lowered(std::string text) {
    for (char& c : text) {
        // Folding is done byte by byte with tolower, so only single-byte letters change case.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// An index key: digits naming an entry below count. Returns false (with error set) for digits
// out of range; sets index to -1 when key is no index at all.
bool indexKey(const std::string& key, int32_t count, const char* what, int32_t& index,
              std::string& error) {
    index = -1;
    if (!isAllDigits(key)) {
        return true;
    }
    // More digits than any count has are out of range whatever their value.
    long long value = key.size() > 10 ? -1 : std::strtoll(key.c_str(), nullptr, 10);
    // Leading zeros are accepted, so "007" is index 7. With 8 programs, the key "8" fails with
    // "program 8 does not exist (the plug-in has 8 programs)".
    if (value < 0 || value >= count) {
        error = std::string(what) + " " + key + " does not exist (the plug-in has " +
                std::to_string(count) + " " + what + "s)";
        return false;
    }
    index = static_cast<int32_t>(value);
    return true;
}

} // namespace

bool parseParamSetting(const std::string& text, ParamSetting& setting, std::string& error) {
    // The split is at the last '=', so "a=b=0.5" gives the key "a=b" and the value 0.5. An empty
    // key or an empty value is refused.
    std::size_t equals = text.rfind('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        error = "--param needs NAME=VALUE or INDEX=VALUE, got '" + text + "'";
        return false;
    }
    setting.key = text.substr(0, equals);
    std::string valueText = text.substr(equals + 1);
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(valueText.c_str(), &end);
    // Trailing text such as "0.5x" fails the end check. Text that strtod reads as NaN or infinity
    // fails isfinite. Forms like "5e-1" are accepted.
    if (errno != 0 || !end || *end != '\0' || !std::isfinite(value)) {
        error = "--param value '" + valueText + "' is not a number";
        return false;
    }
    // Both ends are included, so 0 and 1 are valid.
    if (value < 0.0 || value > 1.0) {
        error = "--param value " + valueText + " for '" + setting.key +
                "' is outside 0..1 (values are normalised)";
        return false;
    }
    setting.value = static_cast<float>(value);
    return true;
}

int32_t findProgram(int32_t count, const std::function<std::string(int32_t)>& nameOf,
                    const std::string& key, std::string& error) {
    int32_t index = -1;
    // Returns here when the key was a bad index (-1 with error set) or a valid one (index 0 or
    // above).
    if (!indexKey(key, count, "program", index, error) || index >= 0) {
        return index;
    }
    // Every name is gathered once, so nameOf runs exactly count times before matching.
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        names.push_back(nameOf(i));
    }
    // The exact pass comes first, so the key "Gain" picks a program named "Gain" even when "gain"
    // comes earlier.
    for (bool caseSensitive : {true, false}) {
        for (int32_t i = 0; i < count; ++i) {
            if (caseSensitive ? names[i] == key : lowered(names[i]) == lowered(key)) {
                return i;
            }
        }
    }
    error = "the plug-in has no program named '" + key + "'";
    return -1;
}

int32_t findParam(int32_t count, const std::function<std::string(int32_t)>& nameOf,
                  const std::string& key, std::string& error) {
    int32_t index = -1;
    if (!indexKey(key, count, "parameter", index, error) || index >= 0) {
        return index;
    }
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        names.push_back(nameOf(i));
    }
    // Each pass decides on its own. With the names "Mix" and "mix", the key "Mix" has one exact
    // match and gives its index. The key "MIX" has no exact match and two lowered matches, so it
    // fails as ambiguous, listing "indices 0, 1".
    for (bool caseSensitive : {true, false}) {
        std::vector<int32_t> matches;
        for (int32_t i = 0; i < count; ++i) {
            if (caseSensitive ? names[i] == key : lowered(names[i]) == lowered(key)) {
                matches.push_back(i);
            }
        }
        if (matches.size() == 1) {
            return matches[0];
        }
        if (matches.size() > 1) {
            std::string indices;
            for (int32_t match : matches) {
                indices += (indices.empty() ? "" : ", ") + std::to_string(match);
            }
            error = "parameter name '" + key + "' is ambiguous (indices " + indices +
                    "); give the index";
            return -1;
        }
    }
    error = "the plug-in has no parameter named '" + key + "'";
    return -1;
}

} // namespace kestrune::render
